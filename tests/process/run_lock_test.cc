// One run at a time in a directory: a second taker is refused at once with
// the holder's process id; a lock file left by a killed run stands in nobody's
// way; the holder leaves no lock file behind.
#include "process/run_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "textio/io_error.h"

namespace quornavel::process {
namespace {

class RunLockTest : public test::TempDirTest {};

TEST_F(RunLockTest, SecondTakerIsRefusedNamingTheHolder) {
  std::optional<RunLock> held(std::in_place, dir().path());
  EXPECT_EQ(read_file(kLockFile).rfind(std::to_string(::getpid()) + " ", 0), 0u);
  std::string message;
  try {
    RunLock second(dir().path());
  } catch (const IoError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "another run (process " + std::to_string(::getpid()) +
                         ") is in progress in this directory; nothing was changed");
  held.reset();
  EXPECT_FALSE(dir().exists(kLockFile));
  RunLock again(dir().path());  // free once the holder let go
}

TEST_F(RunLockTest, LockFileOfAKilledRunIsTakenOver) {
  write_file(kLockFile, "999999 elsewhere\n");
  {
    RunLock lock(dir().path());
    EXPECT_EQ(read_file(kLockFile).rfind(std::to_string(::getpid()) + " ", 0), 0u);
  }
  EXPECT_FALSE(dir().exists(kLockFile));
}

TEST_F(RunLockTest, DirectoryWithoutTheRightToWriteIsAnErrorNamingTheLockFile) {
  std::string message;
  try {
    RunLock lock(dir() / "missing");
  } catch (const IoError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, std::string(kLockFile) +
                         ": cannot create the lock file of the run directory: No such file or "
                         "directory");
}

}  // namespace
}  // namespace quornavel::process
