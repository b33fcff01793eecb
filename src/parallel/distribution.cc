#include "parallel/distribution.h"

namespace quornavel {

void Distribution::run_bytes(const StepCall&, int workers, const ByteStep& step,
                             const ByteStep::Slot& slot, const InOrder& in_order) {
  run_step(workers, step, slot, in_order);
}

void Distribution::run_ended(const std::string&) {}

void Distribution::run_interrupted(int) {}

Distribution& threads_only() {
  static Distribution distribution;
  return distribution;
}

}  // namespace quornavel
