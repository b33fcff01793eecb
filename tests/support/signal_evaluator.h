// A scaled signal and a monodromy evaluator over it, for tests that evaluate
// at chosen ζ without input files.
#ifndef QUORNAVEL_TESTS_SUPPORT_SIGNAL_EVALUATOR_H_
#define QUORNAVEL_TESTS_SUPPORT_SIGNAL_EVALUATOR_H_

#include <cstdint>
#include <utility>

#include "core/monodromy.h"
#include "model/records.h"

namespace quornavel::test {

class SignalEvaluator {
 public:
  explicit SignalEvaluator(Segnale segnale)
      : segnale_(std::move(segnale)), core_(signal_view(segnale_), Cplx{0.0, 1.0}) {}

  CalcoResult calco(Cplx zeta) { return core_.calco(zeta); }
  DerivaResult deriva(Cplx zeta) { return core_.deriva(zeta); }
  Monodromy& core() { return core_; }
  const Segnale& signal() const { return segnale_; }
  std::int32_t cells() const { return segnale_.npts; }

 private:
  Segnale segnale_;
  Monodromy core_;
};

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_SIGNAL_EVALUATOR_H_
