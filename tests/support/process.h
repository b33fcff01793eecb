// Running an executable as a child process, the way a user runs the program:
// in a given working directory, with its standard streams in files.
#ifndef QUORNAVEL_TESTS_SUPPORT_PROCESS_H_
#define QUORNAVEL_TESTS_SUPPORT_PROCESS_H_

#include <filesystem>
#include <string>
#include <vector>

namespace quornavel::test {

struct ProcessResult {
  // The exit status, or 128 + the signal number when a signal ended it.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `exe` without arguments in `workdir`, standard input from `input`
// (empty: /dev/null).  Standard output and error are collected in files
// outside `workdir`, so the directory holds only what the program writes.
ProcessResult run_process(const std::filesystem::path& exe, const std::filesystem::path& workdir,
                          const std::filesystem::path& input = {});

// The same with command-line arguments.
ProcessResult run_process_with_args(const std::filesystem::path& exe,
                                    const std::filesystem::path& workdir,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& input = {});

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_PROCESS_H_
