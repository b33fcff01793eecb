// The census's tasks on the workers.  Each worker keeps several tasks under
// way, gathers the evaluations they wait for into vectors of the lanes, and
// takes new tasks from a pile that any task may add to; so every worker stays
// busy while any work is left, and a worker's lanes are filled from many
// tasks at once.
#ifndef QUORNAVEL_CENSUS_SCHEDULER_H_
#define QUORNAVEL_CENSUS_SCHEDULER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "census/probe.h"
#include "census/task.h"
#include "core/evaluators.h"
#include "core/signal.h"
#include "parallel/workers.h"

namespace quornavel::census {

class Scheduler {
 public:
  // One evaluator per worker on `kernel`; every evaluation is charged to
  // `budget`.
  Scheduler(const SignalView& signal, Cplx iunit, double lambda, int workers, KernelKind kernel,
            Budget& budget);

  // The task of one pile item.  It handles its own findings and failures;
  // an exception it lets out stops the run and is rethrown by run().
  using MakeTask = std::function<Task<void>(std::size_t item, Probe probe, Pile& pile)>;

  // Runs the task of every item of the pile, which starts with `first`,
  // until the pile is empty and no task is under way.
  void run(std::span<const std::size_t> first, const MakeTask& make);

 private:
  void work(int worker, Pile& pile, const MakeTask& make);

  Evaluators evaluators_;
  std::vector<std::unique_ptr<Batches>> batches_;
};

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_SCHEDULER_H_
