// LocalItems computes on threads of its own while the caller polls: items
// become complete in order, a worker's failure reaches the caller, and
// destroying the object early skips what has not begun and joins.
#include "parallel/local_items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quornavel {
namespace {

using namespace std::chrono_literals;

TEST(LocalItems, EveryPartOfEveryItemBeforeItIsComplete) {
  for (int workers : {1, 3}) {
    constexpr std::size_t kItems = 9;
    constexpr std::size_t kParts = 4;
    std::vector<std::atomic<int>> parts_done(kItems);
    LocalItems items(workers, kItems, kParts, [&](int, std::size_t index, std::size_t) {
      std::this_thread::sleep_for(50us);
      parts_done[index].fetch_add(1);
    });
    for (std::size_t index = 0; index < kItems; ++index) {
      while (!items.wait(index, 1ms)) {
      }
      for (std::size_t before = 0; before <= index; ++before) {
        EXPECT_EQ(parts_done[before].load(), static_cast<int>(kParts)) << "item " << before;
      }
    }
  }
}

TEST(LocalItems, WorkerFailureIsRethrownByWait) {
  // Item 3 fails only once items 0 to 2 are computed, so that they are
  // complete however the workers are scheduled.
  std::atomic<int> computed{0};
  LocalItems items(2, 6, 1, [&](int, std::size_t index, std::size_t) {
    if (index == 3) {
      while (computed.load() < 3) std::this_thread::yield();
      throw std::runtime_error("evaluation failed");
    }
    if (index < 3) computed.fetch_add(1);
  });
  for (std::size_t index = 0; index < 3; ++index) {
    while (!items.wait(index, 1ms)) {
    }
  }
  try {
    while (!items.wait(3, 1ms)) {
    }
    ADD_FAILURE() << "item 3 reported complete";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "evaluation failed");
  }
}

// Destroyed while most items are still to come: each worker holds the first
// item it takes after item 0 until the feed says the items are cancelled;
// the destructor returns once they have let go, and none begins afterwards.
TEST(LocalItems, DestructionSkipsWhatHasNotBegun) {
  constexpr int kWorkers = 2;
  std::atomic<int> begun{0};
  {
    LocalItems items(kWorkers, 1000, [&](int, ItemFeed& feed) {
      while (const std::optional<std::size_t> item = feed.take()) {
        begun.fetch_add(1);
        if (*item > 0) {
          while (!feed.stopped()) std::this_thread::yield();
          return;
        }
        feed.done(*item);
      }
    });
    while (!items.wait(0, 1ms)) {
    }
  }
  EXPECT_LE(begun.load(), 1 + kWorkers);
}

}  // namespace
}  // namespace quornavel
