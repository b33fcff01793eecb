#include "textio/stop_check.h"

#include <atomic>

namespace quornavel::textio {
namespace {

std::atomic<StopCheck> installed{nullptr};

}  // namespace

void set_stop_check(StopCheck check) { installed.store(check, std::memory_order_relaxed); }

bool stop_requested() {
  const StopCheck check = installed.load(std::memory_order_relaxed);
  return check != nullptr && check();
}

}  // namespace quornavel::textio
