#include "grid/grid_main.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "grid/grid_rows.h"
#include "grid/grid_steps.h"
#include "grid/grid_work.h"
#include "grid/log_compress.h"
#include "model/node.h"
#include "parallel/workers.h"
#include "terminal/progress.h"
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

void banner(textio::RecordSink& con) {
  con.free({" "});
  con.free({" ********************************************************"});
  con.free({" Computing Main Spectrum grid in complex lambda plane ..."});
  con.free({" ********************************************************"});
  con.free({" "});
}

// One grid file: nx and ny, then the rows.
template <typename Value>
void write_grid_file(const Run& run, int workers, const char* name, const RetiGrid& reti,
                     Value value) {
  const Disc& disc = run.shared.disc;
  textio::OutputFile file(run.dir, name);
  file.layout(count_layout(), {disc.nx});
  file.layout(count_layout(), {disc.ny});
  write_grid_rows(
      file, workers, disc.nx, disc.ny, *run.progress,
      [&](std::int32_t k1, std::int32_t k2) { return log_compress(value(reti.at(k1, k2))); });
  file.close();
}

}  // namespace

std::vector<double> evaluate_grid(SharedRecords& sh, Distribution& distribution, int workers,
                                  Progress& progress,
                                  const std::function<void(std::int32_t k2)>& row_done) {
  ComplexGrid& delta = sh.spines_2.delta_grid;
  delta.resize(sh.disc.nx, sh.disc.ny);
  GridWork work(sh, workers, grid_kernel(sh));
  progress.begin("grid", work.rows(), "rows",
                 static_cast<double>(work.width()) * std::max(1, sh.segnale.npts));
  distribution.run(
      {kGridRowsStep, {}}, work.workers(), grid_rows_step(work),
      [&delta](std::size_t item) { return delta.row(static_cast<std::int32_t>(item) + 1); },
      [&](std::size_t item) {
        row_done(static_cast<std::int32_t>(item) + 1);
        progress.advance();
      });
  progress.end();
  std::vector<double> line(static_cast<std::size_t>(work.width()), 0.0);
  // Re(Δ² − 1) along the real axis, Im ζ exactly +0.
  distribution.run(
      {kRealAxisStep, {}}, work.workers(), real_axis_step(work),
      [&](std::size_t piece) {
        return line.data() + static_cast<std::size_t>(work.line_piece_first(piece) - 1);
      },
      [](std::size_t) {});
  return line;
}

void grid_main(Run& run, RetiGrid& reti) {
  SharedRecords& sh = run.shared;
  const Disc& disc = sh.disc;
  textio::RecordSink& con = run.console;
  banner(con);

  const int workers = run.worker_count();
  Progress& progress = *run.progress;
  // The progress record of a row is written once the row and all rows
  // before it are complete.
  const std::vector<double> line =
      evaluate_grid(sh, *run.distribution, workers, progress, [&](std::int32_t k2) {
        con.layout(progress_layout(), {k2, disc.ny});
        con.flush();
      });
  reti.bind(sh.spines_2.delta_grid);

  {
    textio::OutputFile file(run.dir, "Floquet_Real_Wavenumber.dat");
    for (std::int32_t k1 = 1; k1 <= disc.nx; ++k1) {
      file.free({k1, node_x(disc, k1), log_compress(line[static_cast<std::size_t>(k1 - 1)])});
    }
    file.close();
  }

  if (sh.grid.grid_out == 1) {
    progress.begin("grid files", 3 * static_cast<std::int64_t>(std::max(0, disc.nx)), "rows");
    // Three files side by side with several workers: writing one overlaps
    // rendering the others.
    const std::function<void()> files[] = {
        [&] {
          write_grid_file(run, workers, "Grid_Main_Real.dat", reti, [](Cplx f) { return f.re; });
        },
        [&] {
          write_grid_file(run, workers, "Grid_Main_Imag.dat", reti, [](Cplx f) { return f.im; });
        },
        [&] {
          write_grid_file(run, workers, "Grid_Main_Modulus.dat", reti,
                          [](Cplx f) { return cabs(f); });
        }};
    run_tasks(workers > 1, files);
    progress.end();
  }

  con.free({" Main Spectrum grid computation complete ..."});
}

}  // namespace quornavel
