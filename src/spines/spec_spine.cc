#include "spines/spec_spine.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "grid/grid_rows.h"
#include "grid/log_compress.h"
#include "model/node.h"
#include "parallel/workers.h"
#include "spectrum/zeros_files.h"
#include "terminal/progress.h"
#include "textio/layout.h"

namespace quornavel {
namespace {

using textio::Layout;

const Layout& count_layout() {
  static const Layout layout(
      "(/' Number of Spine minima found in grid =',I5//            "
      "' Real Part          Imaginary Part         Imag(Main)'/)");
  return layout;
}
const Layout& listing_layout() {
  static const Layout layout("(F10.5,10X,F10.5,10X,F10.5)");
  return layout;
}

constexpr std::string_view kScanText =
    "Iterating to estimate Spine locations in Main Spectrum Grid, value of K2 is";

// The compressed parts of Δ, computed where they are needed rather than held
// as whole grids (the compression is a pure function of the stored Δ).
double imag_compressed(const ComplexGrid& delta, std::int32_t k1, std::int32_t k2) {
  return log_compress(delta.at(k1, k2).im);
}
double real_compressed(const ComplexGrid& delta, std::int32_t k1, std::int32_t k2) {
  return log_compress(delta.at(k1, k2).re);
}

// Im Δ changes sign between the node and its `neighbour` while the node's own
// Re Δ lies in [−1, 1]; any comparison with a NaN fails.  The compression
// keeps [−1, 1] as it is and maps everything else outside it, so the test of
// the compressed Re Δ is the test of Re Δ itself, made first because it
// fails at most nodes.
bool is_candidate(const ComplexGrid& delta, std::int32_t k1, std::int32_t k2, std::int32_t nk1,
                  std::int32_t nk2) {
  const double re = delta.at(k1, k2).re;
  if (!(re <= 1.0 && re >= -1.0)) return false;
  const double quotient = imag_compressed(delta, nk1, nk2) / imag_compressed(delta, k1, k2);
  return quotient < 0.0;
}

// One scan over the interior lines 2..lines−1 (outer index) and, in each,
// the interior positions 2..length−1 (inner index).  The workers test groups
// of lines; the progress record of each line and its candidates, in position
// order, are taken in line order.
template <typename Label, typename Test, typename Node>
void scan(int workers, std::int32_t lines, std::int32_t length, Label label,
          textio::RecordSink& con, Progress& progress, Test test, Node node,
          std::vector<GridNode>& candidates) {
  const std::size_t count = lines > 2 ? static_cast<std::size_t>(lines - 2) : 0;
  const std::size_t per_item = rows_per_item(workers, lines, length);
  const std::size_t items = (count + per_item - 1) / per_item;
  const std::size_t window = 4 * static_cast<std::size_t>(std::max(1, workers));
  std::vector<std::vector<GridNode>> found(window);
  auto first_line = [&](std::size_t item) {
    return static_cast<std::int32_t>(item * per_item) + 2;
  };
  auto end_line = [&](std::size_t item) {
    return static_cast<std::int32_t>(std::min(count, (item + 1) * per_item)) + 2;
  };
  run_in_order(
      workers, items,
      [&](int, std::size_t item) {
        std::vector<GridNode>& slot = found[item % window];
        slot.clear();
        for (std::int32_t line = first_line(item); line < end_line(item); ++line) {
          for (std::int32_t position = 2; position <= length - 1; ++position) {
            if (test(line, position)) slot.push_back(node(line, position));
          }
        }
      },
      [&](std::size_t item) {
        for (std::int32_t line = first_line(item); line < end_line(item); ++line) {
          con.free({kScanText, label(line)});
        }
        const std::vector<GridNode>& slot = found[item % window];
        candidates.insert(candidates.end(), slot.begin(), slot.end());
        progress.advance(end_line(item) - first_line(item));
      },
      window);
}

}  // namespace

void spec_spine(Run& run, const RetiGrid& reti, std::int32_t nzeros, const std::vector<Cplx>& zeri,
                const std::vector<Cplx>& ro) {
  (void)reti;
  const SharedRecords& sh = run.shared;
  const Disc& disc = sh.disc;
  const ComplexGrid& delta = sh.spines_2.delta_grid;
  const double lambda = sh.costanti.lambda;
  const double pi = sh.pi;
  textio::RecordSink& con = run.console;

  textio::OutputFile& coords = run.open_until_end("Spine_Coordinates.dat");
  textio::OutputFile& graf = run.open_until_end("Spine_Coordinates_graf.dat");
  textio::OutputFile& four = run.open_until_end("Spine_Coordinates_graf_four.dat");
  textio::OutputFile& four2 = run.open_until_end("Spine_Coordinates_graf_four2.dat");
  textio::OutputFile& imag_file = run.open_until_end("Imag_Spine_Coordinates.dat");
  textio::OutputFile& real_file = run.open_until_end("Real_Spine_Coordinates.dat");

  con.free({" Searching for Spines in Main Spectrum ..."});
  const int workers = run.worker_count();
  Progress& progress = *run.progress;
  progress.begin("spines",
                 2 * static_cast<std::int64_t>(std::max(0, disc.nx)) + std::max(0, disc.ny - 2) +
                     std::max(0, disc.nx - 2),
                 "rows and lines");

  // Sign change along the real axis, against the neighbour at K1 − 1: one
  // progress record per K2.  Then along the imaginary axis, against the
  // neighbour at K2 − 1: one record per K1, each carrying the value at which
  // the K2 loops stop, max(ny, 2), not K1.
  std::vector<GridNode> candidates;
  auto scans = [&] {
    scan(
        workers, disc.ny, disc.nx, [](std::int32_t line) { return line; }, con, progress,
        [&](std::int32_t k2, std::int32_t k1) { return is_candidate(delta, k1, k2, k1 - 1, k2); },
        [](std::int32_t k2, std::int32_t k1) {
          return GridNode{k1, k2};
        },
        candidates);
    const std::int32_t k2_stop = std::max(disc.ny, 2);
    scan(
        workers, disc.nx, disc.ny, [k2_stop](std::int32_t) { return k2_stop; }, con, progress,
        [&](std::int32_t k1, std::int32_t k2) { return is_candidate(delta, k1, k2, k1, k2 - 1); },
        [](std::int32_t k1, std::int32_t k2) {
          return GridNode{k1, k2};
        },
        candidates);
  };
  auto imag_grid = [&] {
    write_grid_rows(
        imag_file, workers, disc.nx, disc.ny, progress,
        [&](std::int32_t k1, std::int32_t k2) { return imag_compressed(delta, k1, k2); });
  };
  auto real_grid = [&] {
    write_grid_rows(
        real_file, workers, disc.nx, disc.ny, progress,
        [&](std::int32_t k1, std::int32_t k2) { return real_compressed(delta, k1, k2); });
  };
  // The two files and the scans only read delta_grid, and only the scans
  // write the console: with several workers they run side by side, so that
  // writing one file overlaps rendering the other and the scans.
  const std::function<void()> tasks[] = {imag_grid, real_grid, scans};
  run_tasks(workers > 1, tasks);
  progress.end();

  con.layout(count_layout(), {static_cast<std::int32_t>(candidates.size())});
  if (candidates.empty()) {
    rewrite_zeros_file(run, nzeros, zeri, ro);
    return;
  }
  for (const GridNode& node : candidates) {
    const double x = node_x(disc, node.k1);
    const double y = node_y(disc, node.k2);
    con.layout(listing_layout(), {x, y, imag_compressed(delta, node.k1, node.k2)});
    coords.free({x, y / lambda});
    graf.free({-x, y / lambda});
    four.free({-(x / pi), y / lambda});
    const double f = -(x / pi);
    const double spine = y / lambda;
    four2.free({sh.costanti.carrier + f, spine});
  }
}

}  // namespace quornavel
