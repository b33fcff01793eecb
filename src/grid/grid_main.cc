#include "grid/grid_main.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/monodromy.h"
#include "grid/grid_rows.h"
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

void banner(textio::RecordSink& con) {
  con.free({" "});
  con.free({" ********************************************************"});
  con.free({" Computing Main Spectrum grid in complex lambda plane ..."});
  con.free({" ********************************************************"});
  con.free({" "});
}

// Nodes per item of work: enough cells that taking an item costs little
// beside evaluating it, few enough that all workers stay busy to the end.
std::int32_t nodes_per_item(std::int32_t npts, std::int32_t nx) {
  constexpr std::int64_t kCellsPerItem = 1 << 16;
  const std::int64_t cells_per_node = npts > 1 ? npts : 1;
  const std::int64_t nodes = (kCellsPerItem + cells_per_node - 1) / cells_per_node;
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(nodes, nx)));
}

// One evaluator and one Δ record per worker.
class Evaluators {
 public:
  Evaluators(const SharedRecords& sh, int workers) : spines_(static_cast<std::size_t>(workers)) {
    cores_.reserve(spines_.size());
    for (Spines& spines : spines_) cores_.emplace_back(sh.segnale, sh.costanti.iunit, spines);
  }
  Monodromy& core(int worker) { return cores_[static_cast<std::size_t>(worker)]; }
  const Spines& spines(int worker) const { return spines_[static_cast<std::size_t>(worker)]; }

 private:
  std::vector<Spines> spines_;
  std::vector<Monodromy> cores_;
};

// Δ at every node, rows of fixed K2 shared out in pieces; the progress record
// of a row is written once the row and all rows before it are complete.
void evaluate_grid(Run& run, Evaluators& evaluators, int workers) {
  const SharedRecords& sh = run.shared;
  const Disc& disc = sh.disc;
  ComplexGrid& delta_grid = run.shared.spines_2.delta_grid;
  textio::RecordSink& con = run.console;
  const std::int32_t per_item = nodes_per_item(sh.segnale.npts, disc.nx);
  const std::size_t items_per_row =
      disc.nx > 0 ? static_cast<std::size_t>((disc.nx + per_item - 1) / per_item) : 1;
  const std::size_t rows = static_cast<std::size_t>(disc.ny > 0 ? disc.ny : 0);
  run_in_order(
      workers, rows * items_per_row,
      [&](int worker, std::size_t item) {
        const std::int32_t k2 = static_cast<std::int32_t>(item / items_per_row) + 1;
        const std::int32_t first = static_cast<std::int32_t>(item % items_per_row) * per_item + 1;
        const std::int32_t last = std::min(disc.nx, first + per_item - 1);
        Monodromy& core = evaluators.core(worker);
        Cplx fz, m12;
        for (std::int32_t k1 = first; k1 <= last; ++k1) {
          core.calco(node_zeta(disc, sh.costanti.iunit, k1, k2), fz, m12);
          delta_grid.at(k1, k2) = evaluators.spines(worker).delta;
        }
      },
      [&](std::size_t item) {
        if (item % items_per_row != items_per_row - 1) return;
        const std::int32_t k2 = static_cast<std::int32_t>(item / items_per_row) + 1;
        con.layout(progress_layout(), {k2, disc.ny});
        con.flush();
      });
}

// Re(Δ² − 1) along the real axis, Im ζ exactly +0.
std::vector<double> evaluate_real_axis(const SharedRecords& sh, Evaluators& evaluators,
                                       int workers) {
  const Disc& disc = sh.disc;
  const std::size_t width = static_cast<std::size_t>(disc.nx > 0 ? disc.nx : 0);
  std::vector<double> line(width);
  const std::int32_t per_item = nodes_per_item(sh.segnale.npts, disc.nx);
  const std::size_t items = (width + static_cast<std::size_t>(per_item) - 1) /
                            static_cast<std::size_t>(per_item);
  run_in_order(
      workers, items,
      [&](int worker, std::size_t item) {
        const std::int32_t first = static_cast<std::int32_t>(item) * per_item + 1;
        const std::int32_t last = std::min(disc.nx, first + per_item - 1);
        Cplx fz, m12;
        for (std::int32_t k1 = first; k1 <= last; ++k1) {
          evaluators.core(worker).calco(Cplx{node_x(disc, k1), 0.0}, fz, m12);
          line[static_cast<std::size_t>(k1 - 1)] = fz.re;
        }
      },
      [](std::size_t) {});
  return line;
}

// One grid file: nx and ny, then the rows.
template <typename Value>
void write_grid_file(const Run& run, int workers, const char* name, const RetiGrid& reti,
                     Value value) {
  const Disc& disc = run.shared.disc;
  textio::OutputFile file(run.dir, name);
  file.layout(count_layout(), {disc.nx});
  file.layout(count_layout(), {disc.ny});
  write_grid_rows(file, workers, disc.nx, disc.ny, [&](std::int32_t k1, std::int32_t k2) {
    return log_compress(value(reti.at(k1, k2)));
  });
  file.close();
}

}  // namespace

void grid_main(Run& run, RetiGrid& reti) {
  SharedRecords& sh = run.shared;
  const Disc& disc = sh.disc;
  textio::RecordSink& con = run.console;
  banner(con);

  sh.spines_2.delta_grid.resize(disc.nx, disc.ny);
  reti.bind(sh.spines_2.delta_grid);

  const int workers = run.worker_count();
  Evaluators evaluators(sh, workers);
  evaluate_grid(run, evaluators, workers);
  const std::vector<double> line = evaluate_real_axis(sh, evaluators, workers);

  {
    textio::OutputFile file(run.dir, "Floquet_Real_Wavenumber.dat");
    for (std::int32_t k1 = 1; k1 <= disc.nx; ++k1) {
      file.free({k1, node_x(disc, k1), log_compress(line[static_cast<std::size_t>(k1 - 1)])});
    }
    file.close();
  }

  if (sh.grid.grid_out == 1) {
    write_grid_file(run, workers, "Grid_Main_Real.dat", reti, [](Cplx f) { return f.re; });
    write_grid_file(run, workers, "Grid_Main_Imag.dat", reti, [](Cplx f) { return f.im; });
    write_grid_file(run, workers, "Grid_Main_Modulus.dat", reti, [](Cplx f) { return cabs(f); });
  }

  con.free({" Main Spectrum grid computation complete ..."});
}

}  // namespace quornavel
