// One monodromy evaluator, with the Δ record it fills, per worker thread.
#ifndef QUORNAVEL_CORE_EVALUATORS_H_
#define QUORNAVEL_CORE_EVALUATORS_H_

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/monodromy.h"
#include "run/records.h"

namespace quornavel {

class Evaluators {
 public:
  // `segnale` must outlive this object; at least one evaluator is made.
  Evaluators(const Segnale& segnale, Cplx iunit, int workers)
      : spines_(static_cast<std::size_t>(std::max(1, workers))) {
    cores_.reserve(spines_.size());
    for (Spines& spines : spines_) cores_.emplace_back(segnale, iunit, spines);
  }
  Evaluators(const Evaluators&) = delete;
  Evaluators& operator=(const Evaluators&) = delete;

  int count() const { return static_cast<int>(cores_.size()); }
  Monodromy& core(int worker) { return cores_[static_cast<std::size_t>(worker)]; }
  // Δ of the latest evaluation of that worker's evaluator.
  const Spines& spines(int worker) const { return spines_[static_cast<std::size_t>(worker)]; }

 private:
  std::vector<Spines> spines_;  // sized before the evaluators refer to its entries
  std::vector<Monodromy> cores_;
};

}  // namespace quornavel

#endif  // QUORNAVEL_CORE_EVALUATORS_H_
