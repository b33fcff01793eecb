#include "parallel/mpi/launcher_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>

namespace quornavel {
namespace {

// The names Open MPI's launcher goes by.
bool is_launcher(const std::string& name) {
  static constexpr std::array kNames{"mpirun", "mpiexec", "orterun", "prterun", "prte"};
  for (const char* launcher : kNames) {
    if (name == launcher) return true;
  }
  return false;
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(5)));
  }
  return 0;
}

// A descriptor of another process, opened anew: a terminal device is opened
// by its path (never as this process's controlling terminal); anything else
// is refused.
int open_terminal_of(pid_t pid, int fd) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const int opened = ::open(link.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return -1;
  if (::isatty(opened) != 1) {
    ::close(opened);
    return -1;
  }
  return opened;
}

}  // namespace

LauncherTerminal find_launcher_terminal() {
  LauncherTerminal found;
  pid_t pid = ::getppid();
  // mpirun starts the ranks of its own machine itself, or through a daemon
  // of its own: a few generations at most.
  for (int generation = 0; generation < 4 && pid > 1; ++generation) {
    if (is_launcher(first_line("/proc/" + std::to_string(pid) + "/comm"))) {
      const int error = open_terminal_of(pid, 2);
      if (error < 0) return found;
      found.error.reset(::fdopen(error, "w"));
      if (!found.error) {
        ::close(error);
        return found;
      }
      const int console = open_terminal_of(pid, 1);
      found.console_on_terminal = console >= 0;
      if (console >= 0) ::close(console);
      return found;
    }
    pid = parent_of(pid);
  }
  return found;
}

}  // namespace quornavel
