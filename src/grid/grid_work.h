// The monodromy evaluations of the grid stage as pieces of work that
// separate threads, or separate processes, may take: each row of fixed K2 in
// pieces of a few nodes, and the real-axis line in pieces of the same size.
#ifndef QUORNAVEL_GRID_GRID_WORK_H_
#define QUORNAVEL_GRID_GRID_WORK_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/complex.h"
#include "core/evaluators.h"
#include "model/records.h"

namespace quornavel {

// The kernel for the grid stage of this run: the lanes when the stage is
// large enough to repay their start-up check (see kernel_for).
KernelKind grid_kernel(const SharedRecords& shared);

class GridWork {
 public:
  // One evaluator per worker over the signal in `shared`, which must outlive
  // this object, evaluating with `kernel`.
  GridWork(const SharedRecords& shared, int workers, KernelKind kernel);
  GridWork(const GridWork&) = delete;
  GridWork& operator=(const GridWork&) = delete;

  int workers() const { return evaluators_.count(); }
  // Rows K2 = 1..rows() of width() nodes each (0 for a non-positive count).
  std::int32_t rows() const;
  std::int32_t width() const;

  // Pieces of a row; 1 when a row has no node (its progress record still counts).
  std::size_t pieces_per_row() const;
  // Δ at the nodes of one piece of row K2 = k2 into row[K1 − 1].
  void row_piece(int worker, std::int32_t k2, std::size_t piece, Cplx* row);

  std::size_t line_pieces() const;
  // K1 of the first point of a piece of the real-axis line, and its number of points.
  std::int32_t line_piece_first(std::size_t piece) const;
  std::int32_t line_piece_size(std::size_t piece) const;
  // Re(Δ² − 1) at the points of one piece, Im ζ exactly +0, into out[0..size).
  void line_piece(int worker, std::size_t piece, double* out);

 private:
  const SharedRecords& shared_;
  std::int32_t per_piece_;
  Evaluators evaluators_;
  std::vector<Spines> spines_;  // each worker's Δ of its latest evaluation
  // Each worker's parameters and results of the piece under way.
  struct Piece {
    std::vector<Cplx> zeta;
    std::vector<CalcoResult> results;
  };
  std::vector<Piece> pieces_;

  // calco at the first `count` parameters of the worker's piece.
  std::span<const CalcoResult> evaluate(int worker, std::size_t count);
};

}  // namespace quornavel

#endif  // QUORNAVEL_GRID_GRID_WORK_H_
