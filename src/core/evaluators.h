// One monodromy evaluator per worker thread: an evaluator's work arrays serve
// one evaluation at a time.
#ifndef QUORNAVEL_CORE_EVALUATORS_H_
#define QUORNAVEL_CORE_EVALUATORS_H_

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/monodromy.h"
#include "core/signal.h"

namespace quornavel {

class Evaluators {
 public:
  // At least one evaluator is made.
  Evaluators(const SignalView& signal, Cplx iunit, int workers, KernelKind kernel) {
    const std::size_t count = static_cast<std::size_t>(std::max(1, workers));
    cores_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) cores_.emplace_back(signal, iunit, kernel);
  }

  int count() const { return static_cast<int>(cores_.size()); }
  Monodromy& core(int worker) { return cores_[static_cast<std::size_t>(worker)]; }

 private:
  std::vector<Monodromy> cores_;
};

}  // namespace quornavel

#endif  // QUORNAVEL_CORE_EVALUATORS_H_
