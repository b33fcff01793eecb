#include "grid/grid_steps.h"

#include <cstdint>
#include <string>

namespace quornavel {

Step<Cplx> grid_rows_step(GridWork& work) {
  const std::size_t width = static_cast<std::size_t>(work.width());
  Step<Cplx> step;
  step.count = static_cast<std::size_t>(work.rows());
  step.parts = work.pieces_per_row();
  step.width = [width](std::size_t) { return width; };
  step.evaluate = [&work](int worker, std::size_t item, std::size_t part, Cplx* row) {
    work.row_piece(worker, static_cast<std::int32_t>(item) + 1, part, row);
  };
  return step;
}

Step<double> real_axis_step(GridWork& work) {
  Step<double> step;
  step.count = work.line_pieces();
  step.width = [&work](std::size_t piece) {
    return static_cast<std::size_t>(work.line_piece_size(piece));
  };
  step.evaluate = [&work](int worker, std::size_t piece, std::size_t, double* out) {
    work.line_piece(worker, piece, out);
  };
  return step;
}

void add_grid_steps(StepBook& book, const SharedRecords& shared) {
  book.add(std::string(kGridRowsStep), [&shared](std::span<const std::byte>, StepTaker& taker) {
    GridWork work(shared, taker.workers(), grid_kernel(shared));
    taker.take(work.workers(), grid_rows_step(work));
  });
  book.add(std::string(kRealAxisStep), [&shared](std::span<const std::byte>, StepTaker& taker) {
    GridWork work(shared, taker.workers(), grid_kernel(shared));
    taker.take(work.workers(), real_axis_step(work));
  });
}

}  // namespace quornavel
