// Items shared among threads and reported strictly in item order, also when
// a worker keeps several items under way and completes them out of order.
#include "parallel/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quornavel {
namespace {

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

}  // namespace
}  // namespace quornavel
