// The monodromy evaluation in its straightforward form: four passes over the
// cells (square roots; sines and cosines from csin and ccos one by one; cell
// matrices; the ordered product), with per-cell work arrays.  The production
// kernel arranges its passes differently; tests hold it to these results bit
// for bit.
#ifndef QUORNAVEL_TESTS_SUPPORT_FOUR_PASS_MONODROMY_H_
#define QUORNAVEL_TESTS_SUPPORT_FOUR_PASS_MONODROMY_H_

#include <vector>

#include "core/complex.h"
#include "core/monodromy.h"
#include "core/signal.h"

namespace quornavel {

// Work storage of one evaluator, sized once for the signal: a call allocates
// nothing.  One evaluator serves one thread at a time.
class FourPassMonodromy {
 public:
  // The signal viewed must outlive the evaluator.
  FourPassMonodromy(const SignalView& signal, Cplx iunit);

  CalcoResult calco(Cplx zeta);
  DerivaResult deriva(Cplx zeta);

 private:
  template <bool kWithDerivative>
  DerivaResult evaluate(Cplx zeta);

  SignalView signal_;
  Cplx iunit_;
  // Per-cell work arrays.
  std::vector<Cplx> ck2_, ck_, xsin_, xcos_;
  std::vector<Cplx> t11_, t12_, t21_, t22_;
  std::vector<Cplx> t31_, t32_, t41_, t42_;
};

}  // namespace quornavel

#endif  // QUORNAVEL_TESTS_SUPPORT_FOUR_PASS_MONODROMY_H_
