/*
 * Forks a child, points its three standard streams at files, changes into the working directory
 * and executes the program; the parent waits, then reads the captured output back. All strings and
 * the argument array are built before the fork, so the child allocates nothing before exec. The
 * capture files live in a TempDir that goes away once the result is filled or an exception leaves.
 */
#include "support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/temp_dir.h"

namespace quornavel::test {
namespace {

// _exit, not exit: the child holds copies of the parent's stdio buffers and exit handlers, which
// must not run twice.
[[noreturn]] void child_failed() { ::_exit(127); }

void redirect(const char* path, int flags, int target) {
  const int fd = ::open(path, flags, 0644);
  if (fd < 0 || ::dup2(fd, target) < 0) child_failed();
  ::close(fd);
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& exe, const std::filesystem::path& workdir,
                          const std::filesystem::path& input) {
  return run_process_with_args(exe, workdir, {}, input);
}

ProcessResult run_process_with_args(const std::filesystem::path& exe,
                                    const std::filesystem::path& workdir,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& input) {
  const TempDir streams;
  const std::string out_path = (streams / "stdout").string();
  const std::string err_path = (streams / "stderr").string();
  const std::string in_path = input.empty() ? "/dev/null" : input.string();
  // Made absolute here because the child changes directory before exec.
  const std::string exe_path = std::filesystem::absolute(exe).string();
  const std::string dir_path = workdir.string();

  std::vector<std::string> argv_text{exe_path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argv_text, which must not change from here on.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Redirected before chdir, so a relative input path is resolved from the caller's directory.
    redirect(in_path.c_str(), O_RDONLY, 0);
    redirect(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1);
    redirect(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 2);
    if (::chdir(dir_path.c_str()) != 0) child_failed();
    ::execv(exe_path.c_str(), argv.data());
    child_failed();
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  ProcessResult result;
  // A child ended by signal 11 gives 139.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = streams.read("stdout");
  result.err = streams.read("stderr");
  return result;
}

}  // namespace quornavel::test
