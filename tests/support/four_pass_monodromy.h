// The monodromy evaluation in its straightforward form: four passes over the
// cells (square roots; sines and cosines from csin and ccos one by one; cell
// matrices; the ordered product), with per-cell work arrays.  The production
// kernel runs one fused pass; tests hold it to these results bit for bit.
#ifndef QUORNAVEL_TESTS_SUPPORT_FOUR_PASS_MONODROMY_H_
#define QUORNAVEL_TESTS_SUPPORT_FOUR_PASS_MONODROMY_H_

#include <vector>

#include "core/complex.h"
#include "run/records.h"

namespace quornavel {

// Work storage of one evaluator, sized once for the signal: a call allocates
// nothing.  One evaluator serves one thread at a time.
class FourPassMonodromy {
 public:
  // `segnale` and `iunit` must outlive the evaluator; Δ of every evaluation
  // is left in `spines`.
  FourPassMonodromy(const Segnale& segnale, Cplx iunit, Spines& spines);

  // fz = Δ² − 1, m12 = M12.
  void calco(Cplx zeta, Cplx& fz, Cplx& m12);

  // The same values, bit for bit, and fz_d = d(Δ² − 1)/dζ, m12_d = dM12/dζ.
  void deriva(Cplx zeta, Cplx& fz, Cplx& m12, Cplx& fz_d, Cplx& m12_d);

 private:
  template <bool kWithDerivative>
  void evaluate(Cplx zeta, Cplx& fz, Cplx& m12, Cplx* fz_d, Cplx* m12_d);

  const Segnale& segnale_;
  Cplx iunit_;
  Spines& spines_;
  // Per-cell work arrays.
  std::vector<Cplx> ck2_, ck_, xsin_, xcos_;
  std::vector<Cplx> t11_, t12_, t21_, t22_;
  std::vector<Cplx> t31_, t32_, t41_, t42_;
};

}  // namespace quornavel

#endif  // QUORNAVEL_TESTS_SUPPORT_FOUR_PASS_MONODROMY_H_
