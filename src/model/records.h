// The shared records through which the stages of a run communicate, and the
// arrays the main program owns for the whole run.  Every field starts at zero.
// The record and field names are the program's own, short Italian or English
// nouns; in plain words:
//
//   Disc      disc       the spectral grid: xmin, dx (Re ζ of column K1 = 1 and
//                        the step), ymin, dy (Im ζ of row K2 = 1 and the step,
//                        both already multiplied by lambda), nx, ny (columns,
//                        rows).
//   Segnale   segnale    the signal ("segnale") scaled for the kernel: u =
//                        lambda·deltax·q, v = S·conj(u), uv = u·v per cell;
//                        deltax the cell width; npts the number of cells.
//   Newton    newton     the refinement's settings: tol, the numerical zero;
//                        maxloops, the iteration limit.
//   Costanti  costanti   constants ("costanti"): iunit = (0, 1); lambda, the
//                        nonlinear scale; carrier, the carrier frequency in Hz.
//   Spines    spines     Δ of the latest evaluation of one evaluator: each
//                        worker of the grid stage keeps its own and copies it
//                        into delta_grid.
//   double    pi         π.
//   Cont      cont       spine summary of spectrum.dat (cont_x, cont_y,
//                        cont_n): no stage fills it, so it stays 0.
//   Spines2   spines_2   delta_grid: Δ at every grid node.
//   Grid      grid       grid_out, the grid-file switch (1 writes the
//                        Grid_Main files).
//
// The main program's arrays, passed to the stages:
//   reti      Δ² − 1 at every grid node ("reti", the grid).
//   zeri, ro  the accepted eigenvalues ("zeri", zeros of Δ² − 1) and their
//             last Newton ratios F/F′.
//   nzeros    how many of them there are.
//   ac, bc    the members of spine pairs for spectrum.dat: no stage fills them.
#ifndef QUORNAVEL_MODEL_RECORDS_H_
#define QUORNAVEL_MODEL_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/complex.h"
#include "core/signal.h"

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

// The cells 1..npts as the scattering core reads them.
inline SignalView signal_view(const Segnale& segnale) {
  const std::size_t n = segnale.npts > 0 ? static_cast<std::size_t>(segnale.npts) : 0;
  return {{segnale.u.data(), n}, {segnale.v.data(), n}, {segnale.uv.data(), n}, segnale.deltax};
}

struct Newton {
  double tol = 0.0;
  std::int32_t maxloops = 0;
};

struct Costanti {
  Cplx iunit;
  double lambda = 0.0;
  double carrier = 0.0;
};

// Δ of the latest monodromy evaluation (one per worker of the grid stage).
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
  Cplx at(std::int32_t k1, std::int32_t k2) const { return square_minus_one(delta_->at(k1, k2)); }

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
  double pi = 0.0;
  Cont cont;
  Spines2 spines_2;
  Grid grid;
};

// The main program's constants, set before any stage runs: iunit = (0, 1)
// and π, the real nearest to it (a constant, not computed).
inline void set_constants(SharedRecords& shared) {
  shared.costanti.iunit = Cplx{0.0, 1.0};
  shared.pi = 3.141592653589793;
}

}  // namespace quornavel

#endif  // QUORNAVEL_MODEL_RECORDS_H_
