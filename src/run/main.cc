// quornavel: nonlinear spectrum of a periodic complex signal with respect to
// the NLS equation.  Reads inp_series_dst.dat and par_dst.dat from the working
// directory; takes no options.
#include "run/program.h"

int main() {
  quornavel::textio::Console console(stdout);
  return quornavel::run_program(console, ".");
}
