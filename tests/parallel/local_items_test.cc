// LocalItems computes on threads of its own while the caller polls: items
// become complete in order, a worker's failure reaches the caller, and
// destroying the object early skips what has not begun and joins.
#include "parallel/local_items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  LocalItems items(2, 6, 1, [](int, std::size_t index, std::size_t) {
    if (index == 3) throw std::runtime_error("evaluation failed");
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

// Destroyed while most items are still to come: the destructor returns once
// the parts under way are done, and none begins afterwards.
TEST(LocalItems, DestructionSkipsWhatHasNotBegun) {
  std::atomic<int> begun{0};
  {
    LocalItems items(2, 1000, 1, [&](int, std::size_t, std::size_t) {
      begun.fetch_add(1);
      std::this_thread::sleep_for(1ms);
    });
    while (!items.wait(0, 1ms)) {
    }
  }
  const int at_destruction = begun.load();
  EXPECT_LT(at_destruction, 500);
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(begun.load(), at_destruction);
}

}  // namespace
}  // namespace quornavel
