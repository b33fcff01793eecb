// The terminal of the mpirun that started this process.  Open MPI hands a
// rank's standard error to mpirun through a pipe, so a rank cannot tell from
// its own streams that the user is watching a terminal; when mpirun runs on
// this machine, its own standard error says.
#ifndef QUORNAVEL_PARALLEL_MPI_LAUNCHER_TERMINAL_H_
#define QUORNAVEL_PARALLEL_MPI_LAUNCHER_TERMINAL_H_

#include <cstdio>
#include <memory>

namespace quornavel {

struct LauncherTerminal {
  // mpirun's standard error, opened for writing; null when it is not a
  // terminal or mpirun is not an ancestor of this process on this machine.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> error{nullptr, &std::fclose};
  // Whether mpirun's standard output, where the console records end up, is a
  // terminal too.
  bool console_on_terminal = false;
};

LauncherTerminal find_launcher_terminal();

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_MPI_LAUNCHER_TERMINAL_H_
