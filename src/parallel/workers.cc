#include "parallel/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "process/interrupt.h"

namespace quornavel {

int available_workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

namespace {

// The items of one run_taken_in_order: handed out in increasing order, their
// completion recorded; one instance serves every worker.
class Schedule final : public ItemFeed {
 public:
  Schedule(std::size_t count, std::size_t window) : count_(count), window_(window), done_(count) {}

  std::size_t size() const override { return count_; }

  std::optional<std::size_t> take() override {
    if (stop_.load(std::memory_order_relaxed)) return std::nullopt;
    if (process::interrupt_requested()) {
      // An interrupt ends the work between two items, like a failure.
      fail(std::make_exception_ptr(process::Interrupted(process::interrupt_signal())));
      return std::nullopt;
    }
    const std::size_t item = next_.fetch_add(1, std::memory_order_relaxed);
    if (item >= count_) return std::nullopt;
    if (window_ > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return item < reported_ + window_ || stop_.load(); });
      if (stop_) return std::nullopt;
    }
    return item;
  }

  void done(std::size_t item) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[item] = 1;
    }
    changed_.notify_all();
  }

  // A worker failed (the first failure is kept): no item is handed out any
  // more, and waits end.
  void fail(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
    stop_locked();
  }

  // The reports failed: the workers stop as for a failure of theirs.
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_locked();
  }

  // True once `item` is complete; false if the run stopped first.
  bool wait(std::size_t item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_[item] != 0 || stop_.load(); });
    return done_[item] != 0;
  }

  // Items 0..item are reported: the window moves on.
  void reported(std::size_t item) {
    if (window_ == 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reported_ = item + 1;
    }
    changed_.notify_all();
  }

  // The first failure of a worker, once they have joined.
  std::exception_ptr failure() const { return failure_; }

 private:
  void stop_locked() {
    stop_ = true;
    changed_.notify_all();
  }

  const std::size_t count_;
  const std::size_t window_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned char> done_;
  std::size_t reported_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

void run_taken_in_order(int workers, std::size_t count,
                        const std::function<void(int worker, ItemFeed& feed)>& work,
                        const std::function<void(std::size_t item)>& in_order, std::size_t window) {
  if (count == 0) return;
  workers =
      std::max(1, std::min<int>(workers, static_cast<int>(std::min<std::size_t>(count, 1024))));

  Schedule schedule(count, window);
  auto run_worker = [&](int worker) {
    try {
      work(worker, schedule);
    } catch (...) {
      schedule.fail(std::current_exception());
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) threads.emplace_back(run_worker, w);

  std::exception_ptr reporting_failure;
  for (std::size_t item = 0; item < count; ++item) {
    if (!schedule.wait(item)) break;  // a worker failed, or an interrupt came
    try {
      in_order(item);
    } catch (...) {
      reporting_failure = std::current_exception();
      schedule.stop();
      break;
    }
    schedule.reported(item);
  }
  for (std::thread& t : threads) t.join();
  if (reporting_failure) std::rethrow_exception(reporting_failure);
  if (schedule.failure()) std::rethrow_exception(schedule.failure());
}

void run_in_order(int workers, std::size_t count,
                  const std::function<void(int worker, std::size_t item)>& task,
                  const std::function<void(std::size_t item)>& in_order, std::size_t window) {
  run_taken_in_order(
      workers, count,
      [&task](int worker, ItemFeed& feed) {
        while (const std::optional<std::size_t> item = feed.take()) {
          task(worker, *item);
          feed.done(*item);
        }
      },
      in_order, window);
}

}  // namespace quornavel

namespace quornavel {

void run_tasks(bool side_by_side, std::span<const std::function<void()>> tasks) {
  std::vector<std::exception_ptr> failures(tasks.size());
  auto run_one = [&](std::size_t i) {
    try {
      tasks[i]();
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  if (side_by_side && tasks.size() > 1) {
    std::vector<std::thread> threads;
    threads.reserve(tasks.size() - 1);
    for (std::size_t i = 1; i < tasks.size(); ++i) threads.emplace_back(run_one, i);
    run_one(0);
    for (std::thread& t : threads) t.join();
  } else {
    for (const std::function<void()>& task : tasks) task();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void write_rows_in_order(int workers, std::size_t rows,
                         const std::function<void(std::size_t row, std::string& text)>& format_row,
                         const std::function<void(const std::string& text)>& write,
                         std::size_t rows_per_item) {
  rows_per_item = std::max<std::size_t>(1, rows_per_item);
  const std::size_t items = (rows + rows_per_item - 1) / rows_per_item;
  // Each item in flight has a slot of its own: item i may only begin once
  // item i − window has been written, so items i and i + window never share one.
  const std::size_t window = 4 * static_cast<std::size_t>(std::max(1, workers));
  std::vector<std::string> slots(window);
  run_in_order(
      workers, items,
      [&](int, std::size_t item) {
        std::string& text = slots[item % window];
        text.clear();
        const std::size_t first = item * rows_per_item;
        const std::size_t end = std::min(rows, first + rows_per_item);
        for (std::size_t row = first; row < end; ++row) format_row(row, text);
      },
      [&](std::size_t item) { write(slots[item % window]); }, window);
}

namespace {

class GrowingPile final : public Pile {
 public:
  void add(std::size_t item) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(item);
      ++unfinished_;
    }
    changed_.notify_one();
  }

  std::optional<std::size_t> take(bool wait) override {
    if (process::interrupt_requested()) {
      fail(std::make_exception_ptr(process::Interrupted(process::interrupt_signal())));
      return std::nullopt;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) {
      changed_.wait(lock, [&] { return stop_ || !waiting_.empty() || unfinished_ == 0; });
    }
    if (stop_ || waiting_.empty()) return std::nullopt;
    const std::size_t item = waiting_.front();
    waiting_.pop_front();
    return item;
  }

  void finish() override {
    bool all = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all = --unfinished_ == 0;
    }
    if (all) changed_.notify_all();
  }

  bool stopping() const override { return stop_.load(std::memory_order_relaxed); }

  void fail(std::exception_ptr failure) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::move(failure);
      stop_ = true;
    }
    changed_.notify_all();
  }

  std::exception_ptr failure() const { return failure_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> waiting_;
  std::size_t unfinished_ = 0;  // added and not yet finished
  std::atomic<bool> stop_{false};
  std::exception_ptr failure_;
};

}  // namespace

void run_pile(int workers, std::span<const std::size_t> first,
              const std::function<void(int worker, Pile& pile)>& work) {
  GrowingPile pile;
  for (const std::size_t item : first) pile.add(item);
  auto run_worker = [&](int worker) {
    try {
      work(worker, pile);
    } catch (...) {
      pile.fail(std::current_exception());
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(std::max(0, workers - 1)));
  try {
    for (int w = 1; w < workers; ++w) threads.emplace_back(run_worker, w);
  } catch (...) {
    // No thread to be had: the ones started stop, and the failure is this.
    pile.fail(std::current_exception());
  }
  if (!pile.stopping()) run_worker(0);
  for (std::thread& t : threads) t.join();
  if (pile.failure()) std::rethrow_exception(pile.failure());
}

}  // namespace quornavel
