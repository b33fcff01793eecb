#include "parallel/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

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

void run_in_order(int workers, std::size_t count,
                  const std::function<void(int worker, std::size_t item)>& task,
                  const std::function<void(std::size_t item)>& in_order, std::size_t window) {
  if (count == 0) return;
  workers =
      std::max(1, std::min<int>(workers, static_cast<int>(std::min<std::size_t>(count, 1024))));

  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable completed;
  std::vector<unsigned char> done(count, 0);
  std::size_t reported = 0;
  std::exception_ptr failure;

  auto work = [&](int worker) {
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t item = next.fetch_add(1, std::memory_order_relaxed);
      if (item >= count) break;
      if (window > 0) {
        std::unique_lock<std::mutex> lock(mutex);
        completed.wait(lock, [&] { return item < reported + window || stop.load(); });
        if (stop) return;
      }
      try {
        task(worker, item);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
        completed.notify_all();
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[item] = 1;
      }
      completed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) threads.emplace_back(work, w);

  std::exception_ptr reporting_failure;
  for (std::size_t item = 0; item < count; ++item) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      completed.wait(lock, [&] { return done[item] != 0 || stop.load(); });
      if (done[item] == 0) break;  // a worker failed
    }
    try {
      in_order(item);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      reporting_failure = std::current_exception();
      stop = true;
      completed.notify_all();
      break;
    }
    if (window > 0) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        reported = item + 1;
      }
      completed.notify_all();
    }
  }
  for (std::thread& t : threads) t.join();
  if (reporting_failure) std::rethrow_exception(reporting_failure);
  if (failure) std::rethrow_exception(failure);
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

}  // namespace quornavel
