// A program started in the background, as a user starts it from a shell, so
// that a test can watch it, signal it and wait for it: in a given working
// directory, in a process group of its own, its standard streams in files
// outside that directory.
#ifndef QUORNAVEL_TESTS_SUPPORT_CHILD_PROCESS_H_
#define QUORNAVEL_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quornavel::test {

class ChildProcess {
 public:
  // argv[0] is the executable.  `out_fd`, when given, is its standard output
  // instead of a file (a pipe the test holds); out() is then empty.
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& workdir,
               int out_fd = -1);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is killed with its whole process group.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  void signal(int signal) const;

  // Waits at most `limit` for the child to end; false while it still runs.
  bool wait(std::chrono::milliseconds limit);
  bool ended() const { return ended_; }
  // The exit status, or 128 + the signal number when a signal ended it.
  int status() const { return status_; }

  // What it has written so far.
  std::string out() const { return streams_.read("stdout"); }
  std::string err() const { return streams_.read("stderr"); }

 private:
  TempDir streams_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_CHILD_PROCESS_H_
