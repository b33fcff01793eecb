#include "parallel/local_items.h"

#include <stdexcept>
#include <utility>

#include "parallel/workers.h"

namespace quornavel {

LocalItems::LocalItems(int workers, std::size_t items, std::size_t parts, Evaluate evaluate)
    : evaluate_(std::move(evaluate)),
      thread_([this, workers, items, parts] { run(workers, items, parts); }) {}

LocalItems::~LocalItems() {
  cancel();
  thread_.join();
}

bool LocalItems::wait(std::size_t index, std::chrono::microseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return complete_ > index || finished_; });
  if (complete_ > index) return true;
  if (finished_) {
    if (failure_) std::rethrow_exception(failure_);
    throw std::logic_error("an item was not computed");
  }
  return false;
}

void LocalItems::run(int workers, std::size_t items, std::size_t parts) {
  std::exception_ptr failure;
  try {
    run_in_order(
        workers, items * parts,
        [&](int worker, std::size_t piece) {
          if (!cancelled_) evaluate_(worker, piece / parts, piece % parts);
        },
        [&](std::size_t piece) {
          if (piece % parts != parts - 1) return;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            complete_ = piece / parts + 1;
          }
          changed_.notify_all();
        });
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = failure;
    finished_ = true;
  }
  changed_.notify_all();
}

}  // namespace quornavel
