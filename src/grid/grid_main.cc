#include "grid/grid_main.h"

#include <string>
#include <vector>

#include "core/monodromy.h"
#include "grid/log_compress.h"
#include "grid/node.h"
#include "textio/layout.h"
#include "textio/output_file.h"

namespace quornavel {
namespace {

using textio::Layout;

const Layout& progress_layout() {
  static const Layout layout(
      "('Compute Main Spectrum Grid: Integer value of Imag(Lambda) is',i5,' of',i5)");
  return layout;
}
const Layout& count_layout() {
  static const Layout layout("(I5)");
  return layout;
}
const Layout& row_layout() {
  static const Layout layout("(401d16.8)");
  return layout;
}

void banner(textio::RecordSink& con) {
  con.free({" "});
  con.free({" ********************************************************"});
  con.free({" Computing Main Spectrum grid in complex lambda plane ..."});
  con.free({" ********************************************************"});
  con.free({" "});
}

// One grid file: nx and ny, then for each K1 the values along K2 = 1..ny.
template <typename Value>
void write_grid_file(const Run& run, const char* name, const ComplexGrid& reti, Value value) {
  const Disc& disc = run.shared.disc;
  textio::OutputFile file(run.dir, name);
  file.layout(count_layout(), {disc.nx});
  file.layout(count_layout(), {disc.ny});
  std::vector<double> row(static_cast<std::size_t>(disc.ny > 0 ? disc.ny : 0));
  for (std::int32_t k1 = 1; k1 <= disc.nx; ++k1) {
    for (std::int32_t k2 = 1; k2 <= disc.ny; ++k2) {
      row[static_cast<std::size_t>(k2 - 1)] = log_compress(value(reti.at(k1, k2)));
    }
    file.put(textio::format_reals(row_layout(), row));
  }
  file.close();
}

}  // namespace

void grid_main(Run& run, ComplexGrid& reti) {
  SharedRecords& sh = run.shared;
  const Disc& disc = sh.disc;
  textio::RecordSink& con = run.console;
  banner(con);

  reti.resize(disc.nx, disc.ny);
  ComplexGrid& delta_grid = sh.spines_2.delta_grid;
  delta_grid.resize(disc.nx, disc.ny);

  Monodromy core(sh.segnale, sh.costanti.iunit, sh.spines);
  Cplx fz;
  Cplx m12;
  for (std::int32_t k2 = 1; k2 <= disc.ny; ++k2) {
    con.layout(progress_layout(), {k2, disc.ny});
    con.flush();
    for (std::int32_t k1 = 1; k1 <= disc.nx; ++k1) {
      core.calco(node_zeta(disc, sh.costanti.iunit, k1, k2), fz, m12);
      reti.at(k1, k2) = fz;
      delta_grid.at(k1, k2) = sh.spines.delta;
    }
  }

  // Re(Δ² − 1) along the real axis, Im ζ exactly +0.
  const std::size_t width = static_cast<std::size_t>(disc.nx > 0 ? disc.nx : 0);
  std::vector<double> line_x(width);
  std::vector<double> line_f(width);
  for (std::int32_t k1 = 1; k1 <= disc.nx; ++k1) {
    const double x = node_x(disc, k1);
    core.calco(Cplx{x, 0.0}, fz, m12);
    line_x[static_cast<std::size_t>(k1 - 1)] = x;
    line_f[static_cast<std::size_t>(k1 - 1)] = fz.re;
  }

  {
    textio::OutputFile file(run.dir, "Floquet_Real_Wavenumber.dat");
    for (std::int32_t k1 = 1; k1 <= disc.nx; ++k1) {
      const std::size_t i = static_cast<std::size_t>(k1 - 1);
      file.free({k1, line_x[i], log_compress(line_f[i])});
    }
    file.close();
  }

  if (sh.grid.grid_out == 1) {
    write_grid_file(run, "Grid_Main_Real.dat", reti, [](Cplx f) { return f.re; });
    write_grid_file(run, "Grid_Main_Imag.dat", reti, [](Cplx f) { return f.im; });
    write_grid_file(run, "Grid_Main_Modulus.dat", reti, [](Cplx f) { return cabs(f); });
  }

  con.free({" Main Spectrum grid computation complete ..."});
}

}  // namespace quornavel
