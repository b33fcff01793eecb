// quornavel: nonlinear spectrum of a periodic complex signal with respect to
// the NLS equation.  Reads inp_series_dst.dat and par_dst.dat from the working
// directory; takes no options.
#include "run/program.h"
#include "run/progress.h"

int main() {
  quornavel::textio::Console console(stdout);
  // How far the long stages have come, on standard error when it is a terminal.
  quornavel::Progress progress = quornavel::Progress::on_terminal(stderr, stdout);
  console.set_listener(&progress);
  return quornavel::run_program(console, ".", stderr, 0, nullptr, &progress);
}
