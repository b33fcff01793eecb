// run_in_order and write_rows_in_order over a table of workers × items ×
// window: the in-order callback sees every item once and in order, a
// worker's calls never overlap, no item begins more than `window` places
// ahead of the last one reported, and a failure on either side stops the
// workers and reaches the caller only after they have joined.  run_tasks
// side by side and in turn.  run_taken_in_order, whose workers keep several
// items under way and complete them out of order, still reports in item
// order.  run_pile, whose items make more items as they are worked.
#include "parallel/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quornavel {
namespace {

using namespace std::chrono_literals;

struct Shape {
  int workers;
  std::size_t items;
  std::size_t window;  // 0: unbounded
};

std::string describe(const Shape& s) {
  return std::to_string(s.workers) + " workers, " + std::to_string(s.items) + " items, window " +
         std::to_string(s.window);
}

// The table: fewer, as many and more workers than items, zero items, and
// windows smaller and larger than the number of workers.
std::vector<Shape> shapes() {
  std::vector<Shape> all;
  for (int workers : {1, 2, 3, 8}) {
    for (std::size_t items : {0, 1, 2, 7, 60}) {
      for (std::size_t window : {0, 1, 3, 16}) all.push_back({workers, items, window});
    }
  }
  return all;
}

// What the callbacks saw.  The in-order callback is slow, so that workers
// that ignored the window would run ahead of it.
struct Observer {
  explicit Observer(const Shape& shape)
      : shape(shape), busy(static_cast<std::size_t>(shape.workers)), runs(shape.items) {}

  void task(int worker, std::size_t item) {
    if (worker < 0 || worker >= shape.workers) {
      bad_worker = true;
      return;
    }
    if (busy[static_cast<std::size_t>(worker)].exchange(true)) overlapping = true;
    // `returned` counts the in-order calls that have returned; the library
    // records an item as reported only after its call returns.
    if (shape.window > 0 && item >= returned.load() + shape.window) beyond_window = true;
    runs[item].fetch_add(1);
    std::this_thread::sleep_for(20us);
    busy[static_cast<std::size_t>(worker)] = false;
  }

  void in_order(std::size_t item) {
    reported.push_back(item);
    std::this_thread::sleep_for(50us);
    returned.fetch_add(1);
  }

  Shape shape;
  std::vector<std::atomic<bool>> busy;
  std::vector<std::atomic<int>> runs;
  std::vector<std::size_t> reported;
  std::atomic<std::size_t> returned{0};
  std::atomic<bool> bad_worker{false}, overlapping{false}, beyond_window{false};
};

TEST(RunInOrder, EveryItemOnceReportedInOrderWithinTheWindow) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(describe(shape));
    Observer seen(shape);
    run_in_order(
        shape.workers, shape.items, [&](int w, std::size_t i) { seen.task(w, i); },
        [&](std::size_t i) { seen.in_order(i); }, shape.window);
    std::vector<std::size_t> expected(shape.items);
    for (std::size_t i = 0; i < shape.items; ++i) expected[i] = i;
    EXPECT_EQ(seen.reported, expected);
    for (std::size_t i = 0; i < shape.items; ++i) EXPECT_EQ(seen.runs[i].load(), 1) << "item " << i;
    EXPECT_FALSE(seen.bad_worker) << "a worker index out of range";
    EXPECT_FALSE(seen.overlapping) << "one worker ran two items at once";
    EXPECT_FALSE(seen.beyond_window) << "an item began more than the window ahead";
  }
}

// The first failure of a task is rethrown once every worker has returned:
// nothing runs after run_in_order has thrown, and no item at or after the
// failed one is reported.
TEST(RunInOrder, TaskFailureIsRethrownAfterTheJoin) {
  for (const Shape& shape : shapes()) {
    if (shape.items < 2) continue;
    SCOPED_TRACE(describe(shape));
    const std::size_t failing = shape.items / 2;
    std::atomic<int> running{0};
    std::atomic<int> begun{0};
    std::vector<std::size_t> reported;
    try {
      run_in_order(
          shape.workers, shape.items,
          [&](int, std::size_t item) {
            running.fetch_add(1);
            begun.fetch_add(1);
            std::this_thread::sleep_for(100us);
            running.fetch_sub(1);
            if (item == failing) throw std::runtime_error("item " + std::to_string(item));
          },
          [&](std::size_t item) { reported.push_back(item); }, shape.window);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "item " + std::to_string(failing));
      EXPECT_EQ(running.load(), 0) << "a worker was still running";
    }
    const int begun_at_throw = begun.load();
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(begun.load(), begun_at_throw) << "a worker began an item after the throw";
    for (std::size_t item : reported) EXPECT_LT(item, failing);
  }
}

// An exception from the in-order callback stops the workers: each worker
// holds the first item it takes beyond the failing one until the feed says
// the run has stopped, so that no worker can run ahead while the failure is
// under way; none takes another.  It is the callback's exception that the
// caller sees.
TEST(RunInOrder, InOrderFailureStopsTheWorkers) {
  for (int workers : {1, 2, 8}) {
    for (std::size_t window : {0, 4}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, window " + std::to_string(window));
      constexpr std::size_t kItems = 2000;
      constexpr std::size_t kFailing = 2;
      std::atomic<std::size_t> taken{0};
      try {
        run_taken_in_order(
            workers, kItems,
            [&](int, ItemFeed& feed) {
              while (const std::optional<std::size_t> item = feed.take()) {
                taken.fetch_add(1);
                if (*item <= kFailing) {
                  feed.done(*item);
                  continue;
                }
                while (!feed.stopped()) std::this_thread::yield();
                return;
              }
            },
            [&](std::size_t item) {
              if (item == kFailing) throw std::logic_error("write failed");
            },
            window);
        ADD_FAILURE() << "no exception";
      } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "write failed");
      }
      // Items 0..2 and at most one held by each worker.
      EXPECT_LE(taken.load(), kFailing + 1 + static_cast<std::size_t>(workers));
    }
  }
}

// Threads that cannot be started: the items go to those that could be, or,
// with none, to the calling thread; every item is done and reported once, in
// order, within the window, and a failure still reaches the caller.
TEST(RunInOrder, ThreadsThatCannotStartAreDoneWithout) {
  for (const int alive : {0, 1, 2}) {
    for (std::size_t window : {0, 3}) {
      SCOPED_TRACE(std::to_string(alive) + " threads, window " + std::to_string(window));
      limit_threads(alive);
      Observer seen({8, 50, window});
      run_in_order(
          8, 50, [&](int w, std::size_t i) { seen.task(w, i); },
          [&](std::size_t i) { seen.in_order(i); }, window);
      std::vector<std::size_t> expected(50);
      for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
      EXPECT_EQ(seen.reported, expected);
      for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(seen.runs[i].load(), 1) << "item " << i;
      EXPECT_FALSE(seen.beyond_window);
      EXPECT_THROW(run_in_order(
                       8, 50,
                       [](int, std::size_t item) {
                         if (item == 7) throw std::runtime_error("item 7");
                       },
                       [](std::size_t) {}, window),
                   std::runtime_error);
      limit_threads(-1);
    }
  }
  std::atomic<int> ran{0};
  std::vector<std::function<void()>> tasks(4, [&ran] { ran.fetch_add(1); });
  limit_threads(1);
  run_tasks(true, tasks);
  limit_threads(-1);
  EXPECT_EQ(ran.load(), 4);
  // A pile that grows: the workers started, and the calling thread, take it all.
  for (const int alive : {0, 2}) {
    std::vector<std::atomic<int>> taken(100);
    const std::size_t root[] = {0};
    limit_threads(alive);
    run_pile(8, root, [&](int, Pile& pile) {
      while (const std::optional<std::size_t> item = pile.take(true)) {
        taken[*item].fetch_add(1);
        if (*item + 1 < taken.size()) pile.add(*item + 1);
        pile.finish();
      }
    });
    limit_threads(-1);
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].load(), 1) << "item " << i;
  }
}

TEST(RunInOrder, ZeroItemsCallsNothing) {
  bool called = false;
  run_in_order(
      4, 0, [&](int, std::size_t) { called = true; }, [&](std::size_t) { called = true; }, 2);
  EXPECT_FALSE(called);
}

// Rows of different lengths, more rows than the slots that hold rows in
// flight, so that every slot is reused, taken one or several at a time: the
// text arrives whole and in order, each group of rows in one write.
TEST(WriteRowsInOrder, RowsArriveWholeAndInOrder) {
  for (const Shape& shape : shapes()) {
    // write_rows_in_order sets its own window; the table's third column
    // serves as the rows taken at a time.
    const std::size_t per_item = shape.window == 0 ? 1 : shape.window;
    SCOPED_TRACE(std::to_string(shape.workers) + " workers, " + std::to_string(shape.items) +
                 " rows, " + std::to_string(per_item) + " at a time");
    auto row_text = [](std::size_t row) {
      return "row " + std::to_string(row) + ":" + std::string(row % 7 * 100, 'x') + "\n";
    };
    std::string written;
    std::string expected;
    std::size_t writes = 0;
    write_rows_in_order(
        shape.workers, shape.items,
        [&](std::size_t row, std::string& text) {
          // The slot comes back empty, whatever it held for an earlier group,
          // and holds the rows of this group before this one.
          if (row % per_item == 0 && !text.empty()) text = "slot not cleared\n";
          text += row_text(row);
        },
        [&](const std::string& text) {
          written += text;
          ++writes;
        },
        per_item);
    for (std::size_t row = 0; row < shape.items; ++row) expected += row_text(row);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(writes, (shape.items + per_item - 1) / per_item);
  }
}

TEST(WriteRowsInOrder, FailureOfEitherSideReachesTheCaller) {
  std::string written;
  EXPECT_THROW(write_rows_in_order(
                   3, 100,
                   [](std::size_t row, std::string& text) {
                     if (row == 40) throw std::runtime_error("cannot format");
                     text = "r\n";
                   },
                   [&](const std::string& text) { written += text; }),
               std::runtime_error);
  EXPECT_LE(written.size(), 2u * 40u);

  std::size_t writes = 0;
  EXPECT_THROW(write_rows_in_order(
                   3, 100, [](std::size_t, std::string& text) { text = "r\n"; },
                   [&](const std::string&) {
                     if (++writes == 10) throw std::runtime_error("disk full");
                   }),
               std::runtime_error);
  EXPECT_EQ(writes, 10u);
}

// Side by side every task runs to its end and the first failure in task
// order is rethrown; one after the other, the tasks stop at the first failure.
TEST(RunTasks, AllRunSideBySideOrUpToTheFirstFailureInTurn) {
  for (const bool side_by_side : {true, false}) {
    SCOPED_TRACE(side_by_side ? "side by side" : "in turn");
    std::vector<std::atomic<int>> ran(4);
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < ran.size(); ++i) {
      tasks.emplace_back([&ran, i] {
        std::this_thread::sleep_for(1ms);
        ran[i].fetch_add(1);
        if (i == 1 || i == 2) throw std::runtime_error("task " + std::to_string(i));
      });
    }
    try {
      run_tasks(side_by_side, tasks);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "task 1");
    }
    EXPECT_EQ(ran[0].load(), 1);
    EXPECT_EQ(ran[1].load(), 1);
    EXPECT_EQ(ran[2].load(), side_by_side ? 1 : 0);
    EXPECT_EQ(ran[3].load(), side_by_side ? 1 : 0);
  }
}

// Each worker takes up to three items, then completes them last-taken
// first: the reports still come in item order, each after its item is done.
TEST(RunTakenInOrder, ReportsInItemOrderWhateverOrderItemsComplete) {
  for (const int workers : {1, 3, 8}) {
    const std::size_t count = 100;
    std::vector<std::atomic<int>> done(count);
    std::vector<std::size_t> reported;
    run_taken_in_order(
        workers, count,
        [&](int, ItemFeed& feed) {
          EXPECT_EQ(feed.size(), count);
          for (;;) {
            std::vector<std::size_t> held;
            while (held.size() < 3) {
              const std::optional<std::size_t> item = feed.take();
              if (!item) break;
              held.push_back(*item);
            }
            if (held.empty()) return;
            EXPECT_TRUE(std::is_sorted(held.begin(), held.end()));
            for (auto it = held.rbegin(); it != held.rend(); ++it) {
              ++done[*it];
              feed.done(*it);
            }
          }
        },
        [&](std::size_t item) {
          EXPECT_EQ(done[item].load(), 1) << item;
          reported.push_back(item);
        });
    ASSERT_EQ(reported.size(), count) << workers << " workers";
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(reported[i], i);
  }
}

// A failing worker stops the run: the items reported are a prefix of the
// list, and its exception reaches the caller after the workers have joined.
TEST(RunTakenInOrder, FailureOfAWorkerIsRethrownAfterAPrefixIsReported) {
  std::vector<std::size_t> reported;
  EXPECT_THROW(run_taken_in_order(
                   4, 1000,
                   [](int, ItemFeed& feed) {
                     while (const std::optional<std::size_t> item = feed.take()) {
                       if (*item == 37) throw std::runtime_error("item 37");
                       feed.done(*item);
                     }
                   },
                   [&](std::size_t item) { reported.push_back(item); }),
               std::runtime_error);
  ASSERT_LE(reported.size(), 37u);
  for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(reported[i], i);
}

// With a window, no item is begun before the one `window` places earlier
// has been reported; run_in_order keeps that through the feed.
TEST(RunInOrder, WindowBoundsTheItemsBegunAheadOfTheReports) {
  const std::size_t window = 5;
  std::mutex mutex;
  std::size_t reported = 0;
  bool ahead = false;
  run_in_order(
      6, 400,
      [&](int, std::size_t item) {
        std::lock_guard<std::mutex> lock(mutex);
        if (item >= reported + window) ahead = true;
      },
      [&](std::size_t item) {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(item, reported);
        reported = item + 1;
      },
      window);
  EXPECT_EQ(reported, 400u);
  EXPECT_FALSE(ahead);
}

// Items that make items: a binary tree grown from its root alone, so that
// workers wait on an empty pile while others may yet add to it.  Every item
// is taken once, and the run ends when the last is finished.
TEST(RunPile, ItemsAddedWhileWorkingAreAllTakenOnce) {
  constexpr std::size_t kItems = 2000;
  for (const int workers : {1, 2, 3, 8}) {
    std::vector<std::atomic<int>> taken(kItems);
    const std::size_t root[] = {0};
    run_pile(workers, root, [&](int, Pile& pile) {
      while (const std::optional<std::size_t> item = pile.take(true)) {
        taken[*item].fetch_add(1);
        for (const std::size_t child : {2 * *item + 1, 2 * *item + 2}) {
          if (child < kItems) pile.add(child);
        }
        if (*item % 7 == 0) std::this_thread::sleep_for(10us);
        pile.finish();
      }
    });
    for (std::size_t i = 0; i < kItems; ++i) {
      EXPECT_EQ(taken[i].load(), 1) << "item " << i << ", " << workers << " workers";
    }
  }
}

// take(false) hands out what waits and never blocks; a failure of one
// worker stops the others (take hands out nothing more, stopping() says
// why), and reaches the caller once they have joined.
TEST(RunPile, FailureStopsTheOtherWorkersAndIsRethrown) {
  std::vector<std::size_t> first(50);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = i;
  EXPECT_THROW(run_pile(4, first,
                        [&](int, Pile& pile) {
                          while (const std::optional<std::size_t> item = pile.take(false)) {
                            if (*item == 20) throw std::runtime_error("item 20");
                            std::this_thread::sleep_for(100us);
                            pile.finish();
                          }
                        }),
               std::runtime_error);
}

}  // namespace
}  // namespace quornavel
