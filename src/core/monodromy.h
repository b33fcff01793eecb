// The scattering core: the monodromy matrix of the piecewise-constant
// Zakharov–Shabat potential at one spectral parameter ζ, without (calco) and
// with (deriva) its ζ-derivative.
//
// Each cell n of width δ carries the transfer matrix
//   T(n) = [[cos k − iz·sin k/k, u(n)·sin k/k], [v(n)·sin k/k, cos k + iz·sin k/k]]
// with z = δζ and k² = z² − u(n)v(n); the monodromy is M = T(N)·…·T(1) and
// Δ = (M11 + M22)/2 is the Floquet discriminant.
#ifndef QUORNAVEL_CORE_MONODROMY_H_
#define QUORNAVEL_CORE_MONODROMY_H_

#include <vector>

#include "core/complex.h"
#include "run/records.h"

namespace quornavel {

// An evaluator over one signal.  Each cell's matrix depends only on the cell,
// so one pass over the cells forms it and multiplies it in: a call allocates
// nothing and keeps no per-cell storage.  One evaluator serves one thread at
// a time; each worker has its own.
class Monodromy {
 public:
  // `segnale` must outlive the evaluator; Δ of every evaluation is left in `spines`.
  Monodromy(const Segnale& segnale, Cplx iunit, Spines& spines);

  // fz = Δ² − 1, m12 = M12.
  void calco(Cplx zeta, Cplx& fz, Cplx& m12);

  // The same values, bit for bit, and fz_d = d(Δ² − 1)/dζ, m12_d = dM12/dζ.
  void deriva(Cplx zeta, Cplx& fz, Cplx& m12, Cplx& fz_d, Cplx& m12_d);

 private:
  // The signal laid out cell by cell for one sequential sweep.
  struct Cell {
    Cplx u, v, uv;
  };

  std::vector<Cell> cells_;
  double delta_;
  Cplx iunit_;
  Spines& spines_;
};

}  // namespace quornavel

#endif  // QUORNAVEL_CORE_MONODROMY_H_
