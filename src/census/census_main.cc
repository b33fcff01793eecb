// quornavel-census: counts and locates every main-spectrum point in the box of
// a quornavel run, by the argument principle, and tells which of them the grid
// run found.  It works in a run directory: the working directory, or the one
// directory given.
#include <cstdio>

#include "census/program.h"
#include "process/arguments.h"
#include "process/interrupt.h"
#include "terminal/progress.h"

namespace {

constexpr const char* kHelp =
    "usage: quornavel-census [RUN_DIR]\n"
    "       quornavel-census --help | --version\n"
    "Counts the zeros of Delta - 1 and Delta + 1 (the main spectrum) in the box of a\n"
    "quornavel run, by the argument principle along the box's boundary, locates\n"
    "each one with its multiplicity and writes them to census.dat, marking which\n"
    "the grid run found (Main_Sp_Zeros.dat). RUN_DIR holds par_dst.dat and\n"
    "inp_series_dst.dat; it is the working directory when none is given.\n"
    "Exit status: 0 when the count is certified, 1 when it is not or an input\n"
    "cannot be read, 2 for a wrong command line; an interrupt (Ctrl-C, SIGTERM)\n"
    "leaves census.dat as it was.\n";

}  // namespace

int main(int argc, char** argv) {
  using quornavel::process::CommandLine;
  const CommandLine line = quornavel::process::parse_command_line(argc, argv);
  if (line.action != CommandLine::Action::kRun) {
    return quornavel::process::answer_command_line(line, "quornavel-census", kHelp);
  }
  quornavel::process::install_interrupt_handlers();
  // How far the census has come, on standard error when it is a terminal.
  quornavel::Progress progress = quornavel::Progress::on_terminal(stderr, stdout);
  const int status =
      quornavel::census::run_census(line.dir, stdout, stderr, 0, 2'000'000, &progress);
  if (quornavel::process::is_interrupted_status(status)) {
    quornavel::process::end_by_signal(status - 128);
  }
  return status;
}
