// The one error policy of the three programs: each kind of failure ends with
// its one line and status, whatever escapes is caught, and any failure once
// an interrupt is recorded (a write the signal cut short) is the interrupt.
#include "process/failure_policy.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "parallel/workers.h"
#include "process/interrupt.h"
#include "process/remote_failure.h"
#include "textio/io_error.h"

namespace quornavel {
namespace {

template <typename E, typename... Args>
std::exception_ptr failure(Args... args) {
  return std::make_exception_ptr(E(args...));
}

class FailurePolicyTest : public testing::Test {
 protected:
  void TearDown() override { process::clear_interrupt(); }
};

TEST_F(FailurePolicyTest, EachFailureEndsWithItsLine) {
  struct Case {
    std::exception_ptr failure;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {failure<process::Interrupted>(SIGTERM), 143, process::kInterruptedMessage},
      {failure<process::Interrupted>(SIGHUP), 129, process::kInterruptedMessage},
      {failure<IoError>("spectrum.dat: write failed: No space left on device"), 1,
       "spectrum.dat: write failed: No space left on device"},
      {failure<RemoteFailure>("rank 2: out of memory"), 1, "rank 2: out of memory"},
      {failure<ThreadStartFailure>("cannot start a thread: Resource temporarily unavailable"), 1,
       "cannot start a thread: Resource temporarily unavailable"},
      {failure<std::bad_alloc>(), 1, "out of memory"},
      {failure<std::system_error>(std::make_error_code(std::errc::resource_unavailable_try_again)),
       1, "internal error: Resource temporarily unavailable"},
      {failure<std::logic_error>("an item was not computed"), 1,
       "internal error: an item was not computed"},
      {std::make_exception_ptr(42), 1, "internal error: an exception of unknown type"},
  };
  for (const Case& c : cases) {
    const Ending ending = ending_of(c.failure);
    EXPECT_EQ(ending.status, c.status) << c.message;
    EXPECT_EQ(ending.message, c.message);
    EXPECT_EQ(ending.signal, c.status > 128 ? c.status - 128 : 0) << c.message;
  }
}

TEST_F(FailurePolicyTest, AFailureAfterAnInterruptIsTheInterrupt) {
  process::request_interrupt(SIGINT);
  const Ending ending =
      ending_of(failure<IoError>("standard output: write failed: Interrupted system call"));
  EXPECT_EQ(ending.status, 130);
  EXPECT_EQ(ending.signal, SIGINT);
  EXPECT_EQ(ending.message, process::kInterruptedMessage);
}

TEST_F(FailurePolicyTest, RunGuardedCatchesWhateverEscapes) {
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(run_guarded("quornavel-census", errors, [] { return 0; }), 0);
  EXPECT_EQ(run_guarded("quornavel-census", errors,
                        []() -> int { throw std::out_of_range("vector::at"); }),
            1);
  std::rewind(errors);
  char line[200] = {};
  ASSERT_NE(std::fgets(line, sizeof line, errors), nullptr);
  EXPECT_STREQ(line, "quornavel-census: internal error: vector::at\n");
  EXPECT_EQ(std::fgets(line, sizeof line, errors), nullptr);
  std::fclose(errors);
}

}  // namespace
}  // namespace quornavel
