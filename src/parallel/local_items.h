// Items of work computed by the workers on a thread of their own, so that the
// calling thread stays free for other duties (an MPI rank answers messages
// while its own share of a step is under way) and learns, item by item in
// order, what is complete.
#ifndef QUORNAVEL_PARALLEL_LOCAL_ITEMS_H_
#define QUORNAVEL_PARALLEL_LOCAL_ITEMS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "parallel/workers.h"

namespace quornavel {

// Items index = 0..items−1, each made of `parts` pieces that separate workers
// may take.  Destroying the object skips the items not yet begun and joins.
class LocalItems {
 public:
  using Evaluate = std::function<void(int worker, std::size_t index, std::size_t part)>;
  // Workers that take several items at once (see run_taken_in_order); the
  // feed hands out indices.
  using Take = std::function<void(int worker, ItemFeed& feed)>;

  LocalItems(int workers, std::size_t items, std::size_t parts, Evaluate evaluate);
  LocalItems(int workers, std::size_t items, Take take);
  LocalItems(const LocalItems&) = delete;
  LocalItems& operator=(const LocalItems&) = delete;
  ~LocalItems();

  // True once item `index` and every one before it are complete, waiting at
  // most `timeout`; rethrows a worker's failure.
  bool wait(std::size_t index, std::chrono::microseconds timeout);

  // The items not yet begun are skipped (their results are not wanted).
  void cancel() { cancelled_ = true; }

 private:
  void run(int workers, std::size_t items, std::size_t parts);

  Take take_;  // over pieces
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t complete_ = 0;
  bool finished_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_LOCAL_ITEMS_H_
