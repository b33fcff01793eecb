// How the steps that dominate a run are shared out (the rows of the grid,
// the points of the real-axis line, the refinements of the minima, in the
// stages' own terms).  This class shares them among the threads of this
// process; quornavel-mpi also shares them among the processes of an MPI job
// (mpi/mpi_distribution.h).  Either way every result, and the order in which
// the caller sees it, is the same.
#ifndef QUORNAVEL_PARALLEL_DISTRIBUTION_H_
#define QUORNAVEL_PARALLEL_DISTRIBUTION_H_

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "parallel/step.h"

namespace quornavel {

// What the other processes of a run are told of a step: its name in their
// StepBook and the bytes their entry builds the same step from.
struct StepCall {
  std::string_view name;
  std::span<const std::byte> arguments;
};

class Distribution {
 public:
  using InOrder = std::function<void(std::size_t item)>;

  virtual ~Distribution() = default;

  // Computes every item of `step` into slot(item), on `workers` threads of
  // this process and on the other processes of the run, which build the
  // same step from `call`.  in_order(item) is called on the calling thread
  // for item = 0, 1, … as soon as that item and every one before it are in.
  template <typename T>
  void run(const StepCall& call, int workers, const Step<T>& step,
           const typename Step<T>::Slot& slot, const InOrder& in_order) {
    run_bytes(call, workers, byte_step(step), byte_slot<T>(slot), in_order);
  }

  // Tells the other processes `call` alone: a step without items, whose
  // entry only takes its arguments in (the records every later step needs).
  void tell(const StepCall& call) {
    run_bytes(call, 1, ByteStep{}, {}, [](std::size_t) {});
  }

  // The run is over: after its closing banner (`failure` empty), or ended by
  // the failure whose one-line message is `failure`.
  virtual void run_ended(const std::string& failure);

  // The run was ended by `signal` (SIGINT, SIGTERM) and has cleaned up; the
  // work elsewhere must stop too.
  virtual void run_interrupted(int signal);

 protected:
  // run() with the step's values as bytes; here, run_step.
  virtual void run_bytes(const StepCall& call, int workers, const ByteStep& step,
                         const ByteStep::Slot& slot, const InOrder& in_order);
};

// The default: the work shared among the threads of this process only.  It
// holds no state, so one instance serves every run.
Distribution& threads_only();

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_DISTRIBUTION_H_
