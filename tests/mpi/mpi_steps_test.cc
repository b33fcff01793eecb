// One step of quornavel-mpi with made-up items, run under mpirun with three
// ranks (every rank runs the same tests, rank 0 leading each step): rank 0
// takes every item in list order; a rank whose own work fails reports it
// after the items it had sent have arrived whole; a failure on rank 0 stops
// the other ranks at once instead of waiting for their whole share; and
// however a step ends, no message is left behind.
#include "parallel/mpi/mpi_steps.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process/remote_failure.h"

namespace quornavel {
namespace {

using namespace std::chrono_literals;

constexpr int kTag = 7;

// A communicator of each test's own, so that a test that fails cannot
// confuse the next.
class Comm {
 public:
  Comm() {
    MPI_Comm_dup(MPI_COMM_WORLD, &comm_);
    MPI_Comm_rank(comm_, &rank_);
    MPI_Comm_size(comm_, &size_);
  }
  ~Comm() { MPI_Comm_free(&comm_); }
  Comm(const Comm&) = delete;
  Comm& operator=(const Comm&) = delete;

  MPI_Comm get() const { return comm_; }
  int rank() const { return rank_; }
  int size() const { return size_; }

  // After every rank has finished the step: nothing may be waiting to be
  // received, on any rank.  No rank goes on to send anything before every
  // rank has looked.
  void expect_nothing_left() const {
    MPI_Barrier(comm_);
    int found = 0;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, comm_, &found, MPI_STATUS_IGNORE);
    EXPECT_EQ(found, 0) << "a message was left on rank " << rank_;
    MPI_Barrier(comm_);
  }

  // Every rank's `value`, on rank 0.
  std::vector<long> gather(long value) const {
    std::vector<long> all(static_cast<std::size_t>(size_));
    MPI_Gather(&value, 1, MPI_LONG, all.data(), 1, MPI_LONG, 0, comm_);
    return all;
  }

 private:
  MPI_Comm comm_;
  int rank_ = 0;
  int size_ = 1;
};

double value_of(std::size_t item, std::size_t j) {
  return static_cast<double>(item) * 1e6 + static_cast<double>(j) + 0.25;
}

// Item i has width(i) values; part p of `parts` fills every parts-th of them.
Step<double> pattern_step(std::size_t count, std::size_t parts,
                          std::function<std::size_t(std::size_t)> width) {
  Step<double> step;
  step.count = count;
  step.parts = parts;
  step.width = width;
  step.evaluate = [parts, width](int, std::size_t item, std::size_t part, double* out) {
    for (std::size_t j = part; j < width(item); j += parts) out[j] = value_of(item, j);
  };
  return step;
}

// Runs `step` on every rank; on rank 0 returns the items in the order
// in_order saw them, with the first value that differed from the pattern.
struct Led {
  std::vector<std::size_t> order;
  std::size_t wrong_values = 0;
  std::string failure;  // what lead_step threw
};

Led run_step(const Comm& comm, const Step<double>& step,
             const std::function<void(std::size_t)>& after_item = {}) {
  Led led;
  if (comm.rank() == 0) {
    std::vector<std::vector<double>> slots(step.count);
    for (std::size_t i = 0; i < step.count; ++i) slots[i].assign(step.width(i), -1.0);
    try {
      lead_step<double>(
          comm.get(), comm.size(), 2, kTag, step, [&](std::size_t i) { return slots[i].data(); },
          [&](std::size_t i) {
            led.order.push_back(i);
            for (std::size_t j = 0; j < slots[i].size(); ++j) {
              if (slots[i][j] != value_of(i, j)) ++led.wrong_values;
            }
            if (after_item) after_item(i);
          });
    } catch (const std::exception& e) {
      led.failure = e.what();
    }
  } else {
    follow_step<double>(comm.get(), kTag, [&](StepFollower<double>& follower) {
      follower.send_items(comm.rank(), comm.size(), 2, step);
    });
  }
  return led;
}

std::vector<std::size_t> first(std::size_t n) {
  std::vector<std::size_t> items(n);
  for (std::size_t i = 0; i < n; ++i) items[i] = i;
  return items;
}

TEST(MpiStep, RankZeroTakesEveryItemInListOrder) {
  Comm comm;
  ASSERT_EQ(comm.size(), 3) << "run under mpirun -np 3";
  struct Case {
    std::size_t count, parts;
  };
  // No item, fewer items than ranks, and items that do not divide among them.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 3}, Case{3, 1}, Case{10, 2}, Case{101, 3}}) {
    SCOPED_TRACE(std::to_string(c.count) + " items in " + std::to_string(c.parts) + " parts");
    const Led led =
        run_step(comm, pattern_step(c.count, c.parts, [](std::size_t i) { return 1 + i % 5; }));
    if (comm.rank() == 0) {
      EXPECT_EQ(led.failure, "");
      EXPECT_EQ(led.order, first(c.count));
      EXPECT_EQ(led.wrong_values, 0u);
    }
    comm.expect_nothing_left();
  }
}

// Rank 1's fifth item (item 13) fails.  Its items are large, so that each
// send is still under way while rank 0 is held up on item 0: the values sent
// must stay until rank 0 has taken them, and then rank 0 fails with rank
// 1's message.
TEST(MpiStep, FailureOnAnotherRankArrivesAfterItsItems) {
  Comm comm;
  ASSERT_EQ(comm.size(), 3);
  constexpr std::size_t kFailing = 13;
  Step<double> step = pattern_step(30, 1, [](std::size_t) { return std::size_t{20000}; });
  const auto evaluate = step.evaluate;
  step.evaluate = [evaluate](int worker, std::size_t item, std::size_t part, double* out) {
    if (item == kFailing) {
      // Long after rank 1's earlier items are complete and sent.
      std::this_thread::sleep_for(50ms);
      throw std::runtime_error("evaluation of item 13 failed");
    }
    evaluate(worker, item, part, out);
  };
  const Led led = run_step(comm, step, [](std::size_t item) {
    if (item == 0) std::this_thread::sleep_for(200ms);
  });
  if (comm.rank() == 0) {
    EXPECT_EQ(led.failure, "rank 1: internal error: evaluation of item 13 failed");
    EXPECT_EQ(led.order, first(kFailing));
    EXPECT_EQ(led.wrong_values, 0u);
  }
  comm.expect_nothing_left();
}

// A failure on rank 0 (its in-order callback: a file that cannot be written;
// or its own item) stops the other ranks: of their 600 items, each taking
// 3 ms, they compute only those under way.  The failure reaches rank 0's
// caller as it was thrown.
TEST(MpiStep, FailureOnRankZeroStopsTheOthersAtOnce) {
  Comm comm;
  ASSERT_EQ(comm.size(), 3);
  for (const bool in_order_fails : {true, false}) {
    SCOPED_TRACE(in_order_fails ? "in-order callback fails" : "own item fails");
    std::atomic<long> computed{0};
    Step<double> step = pattern_step(1800, 1, [](std::size_t) { return std::size_t{1}; });
    step.evaluate = [&computed, in_order_fails](int, std::size_t item, std::size_t, double* out) {
      if (!in_order_fails && item == 6) throw std::runtime_error("no memory for item 6");
      computed.fetch_add(1);
      std::this_thread::sleep_for(3ms);
      *out = value_of(item, 0);
    };
    const Led led = run_step(comm, step, [in_order_fails](std::size_t item) {
      if (in_order_fails && item == 4) throw std::runtime_error("disk full");
    });
    const std::vector<long> counts = comm.gather(computed.load());
    if (comm.rank() == 0) {
      EXPECT_EQ(led.failure, in_order_fails ? "disk full" : "no memory for item 6");
      for (int rank = 1; rank < comm.size(); ++rank) {
        EXPECT_LT(counts[static_cast<std::size_t>(rank)], 100)
            << "rank " << rank << " went on computing its share";
      }
    }
    comm.expect_nothing_left();
  }
}

// Thrown on rank 0 as a RemoteFailure, which the program reports as it is.
TEST(MpiStep, AnotherRanksFailureIsARemoteFailure) {
  Comm comm;
  ASSERT_EQ(comm.size(), 3);
  Step<double> step = pattern_step(6, 1, [](std::size_t) { return std::size_t{1}; });
  step.evaluate = [](int, std::size_t item, std::size_t, double*) {
    if (item == 2) throw std::bad_alloc();
  };
  if (comm.rank() == 0) {
    std::vector<double> slot(1);
    try {
      lead_step<double>(
          comm.get(), comm.size(), 1, kTag, step, [&](std::size_t) { return slot.data(); },
          [](std::size_t) {});
      ADD_FAILURE() << "no failure";
    } catch (const RemoteFailure& e) {
      EXPECT_STREQ(e.what(), "rank 2: out of memory");
    }
  } else {
    follow_step<double>(comm.get(), kTag, [&](StepFollower<double>& follower) {
      follower.send_items(comm.rank(), comm.size(), 1, step);
    });
  }
  comm.expect_nothing_left();
}

}  // namespace
}  // namespace quornavel

// Every rank runs the tests; the others print only their failures, and the
// job fails when a test failed on any rank.
int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  testing::InitGoogleTest(&argc, argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank != 0) GTEST_FLAG_SET(brief, true);
  const int failed = RUN_ALL_TESTS() != 0 ? 1 : 0;
  int any_failed = 0;
  MPI_Allreduce(&failed, &any_failed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (failed != 0) std::fprintf(stderr, "tests failed on rank %d\n", rank);
  MPI_Finalize();
  return any_failed;
}
