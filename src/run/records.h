// The shared records through which the stages of a run communicate, and the
// arrays the main program owns for the whole run.  Every field starts at zero.
#ifndef QUORNAVEL_RUN_RECORDS_H_
#define QUORNAVEL_RUN_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/complex.h"

namespace quornavel {

// Limits of the data model; input beyond them is rejected when it is read.
inline constexpr std::int32_t kMaxSamples = 32768;
inline constexpr std::int32_t kMaxGridPoints = 4001;

// Discretisation of the spectral grid; ymin and dy are already multiplied by lambda.
struct Disc {
  double xmin = 0.0;
  double dx = 0.0;
  double ymin = 0.0;
  double dy = 0.0;
  std::int32_t nx = 0;
  std::int32_t ny = 0;
};

// The scaled signal, one entry per cell: u = lambda·deltax·q, v = S·conj(u), uv = u·v.
struct Segnale {
  std::vector<Cplx> u;
  std::vector<Cplx> v;
  std::vector<Cplx> uv;
  double deltax = 0.0;
  std::int32_t npts = 0;
};

struct Newton {
  double tol = 0.0;
  std::int32_t maxloops = 0;
};

struct Costanti {
  Cplx iunit;
  double lambda = 0.0;
  double carrier = 0.0;
};

// Δ of the latest monodromy evaluation.
struct Spines {
  Cplx delta;
};

// Spine summary of the summary file; no stage assigns it.
struct Cont {
  double cont_x = 0.0;
  double cont_y = 0.0;
  std::int32_t cont_n = 0;
};

struct Grid {
  std::int32_t grid_out = 0;
};

// A complex grid over the nodes (K1, K2), K1 = 1..nx varying fastest.
// Storage is sized to the grid in use; the limits stay those of the data model.
class ComplexGrid {
 public:
  ComplexGrid() = default;
  ComplexGrid(std::int32_t nx, std::int32_t ny) { resize(nx, ny); }

  void resize(std::int32_t nx, std::int32_t ny) {
    nx_ = nx > 0 ? nx : 0;
    ny_ = ny > 0 ? ny : 0;
    values_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), Cplx{});
  }
  std::int32_t nx() const { return nx_; }
  std::int32_t ny() const { return ny_; }

  // 1-based node indices, as in the console messages.
  Cplx& at(std::int32_t k1, std::int32_t k2) { return values_[index(k1, k2)]; }
  const Cplx& at(std::int32_t k1, std::int32_t k2) const { return values_[index(k1, k2)]; }
  // The nx contiguous values of row K2 = k2 (row[K1 − 1]); null when nx is 0.
  Cplx* row(std::int32_t k2) { return nx_ > 0 ? &values_[index(1, k2)] : nullptr; }

 private:
  std::size_t index(std::int32_t k1, std::int32_t k2) const {
    return static_cast<std::size_t>(k1 - 1) +
           static_cast<std::size_t>(k2 - 1) * static_cast<std::size_t>(nx_);
  }

  std::int32_t nx_ = 0;
  std::int32_t ny_ = 0;
  std::vector<Cplx> values_;
};

// Δ² − 1 at every grid node.  It is formed from the stored Δ on each read,
// with the very operations by which an evaluation forms Δ² − 1 from its Δ, so
// it equals what the evaluation returned bit for bit and no second grid of
// the same size is held.
class RetiGrid {
 public:
  void bind(const ComplexGrid& delta) { delta_ = &delta; }
  std::int32_t nx() const { return delta_ != nullptr ? delta_->nx() : 0; }
  std::int32_t ny() const { return delta_ != nullptr ? delta_->ny() : 0; }
  Cplx at(std::int32_t k1, std::int32_t k2) const {
    return square_minus_one(delta_->at(k1, k2));
  }

 private:
  const ComplexGrid* delta_ = nullptr;
};

// Δ over the grid.
struct Spines2 {
  ComplexGrid delta_grid;
};

struct SharedRecords {
  Disc disc;
  Segnale segnale;
  Newton newton;
  Costanti costanti;
  Spines spines;
  double pi = 0.0;
  Cont cont;
  Spines2 spines_2;
  Grid grid;
};

}  // namespace quornavel

#endif  // QUORNAVEL_RUN_RECORDS_H_
