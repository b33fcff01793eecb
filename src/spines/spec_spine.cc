#include "spines/spec_spine.h"

#include <algorithm>
#include <vector>

#include "grid/log_compress.h"
#include "grid/node.h"
#include "spectrum/minima.h"
#include "spectrum/zeros_files.h"
#include "textio/layout.h"

namespace quornavel {
namespace {

using textio::Layout;

const Layout& row_layout() {
  static const Layout layout("(401d16.8)");
  return layout;
}
const Layout& count_layout() {
  static const Layout layout("(/' Number of Spine minima found in grid =',I5//            ' Real Part          Imaginary Part         Imag(Main)'/)");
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

template <typename Part>
void write_compressed(textio::RecordSink& file, const ComplexGrid& delta, const Disc& disc,
                      Part part) {
  std::vector<double> row(static_cast<std::size_t>(disc.ny > 0 ? disc.ny : 0));
  for (std::int32_t k1 = 1; k1 <= disc.nx; ++k1) {
    for (std::int32_t k2 = 1; k2 <= disc.ny; ++k2) {
      row[static_cast<std::size_t>(k2 - 1)] = part(delta, k1, k2);
    }
    file.put(textio::format_reals(row_layout(), row));
  }
}

// Im Δ changes sign between the node and its `neighbour` while the node's own
// Re Δ lies in [−1, 1]; any comparison with a NaN fails.
bool is_candidate(const ComplexGrid& delta, std::int32_t k1, std::int32_t k2,
                  std::int32_t nk1, std::int32_t nk2) {
  const double quotient = imag_compressed(delta, nk1, nk2) / imag_compressed(delta, k1, k2);
  const double rr = real_compressed(delta, k1, k2);
  return quotient < 0.0 && rr <= 1.0 && rr >= -1.0;
}

}  // namespace

void spec_spine(Run& run, const RetiGrid& reti, std::int32_t nzeros,
                const std::vector<Cplx>& zeri, const std::vector<Cplx>& ro) {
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
  write_compressed(imag_file, delta, disc, imag_compressed);
  write_compressed(real_file, delta, disc, real_compressed);

  std::vector<GridNode> candidates;
  // Sign change along the real axis, against the neighbour at K1 − 1.
  for (std::int32_t k2 = 2; k2 <= disc.ny - 1; ++k2) {
    con.free({kScanText, k2});
    for (std::int32_t k1 = 2; k1 <= disc.nx - 1; ++k1) {
      if (is_candidate(delta, k1, k2, k1 - 1, k2)) candidates.push_back({k1, k2});
    }
  }
  // Sign change along the imaginary axis, against the neighbour at K2 − 1.
  // Each progress record of this scan carries the value at which the K2
  // loops stop, max(ny, 2), not K1.
  const std::int32_t k2_stop = std::max(disc.ny, 2);
  for (std::int32_t k1 = 2; k1 <= disc.nx - 1; ++k1) {
    con.free({kScanText, k2_stop});
    for (std::int32_t k2 = 2; k2 <= disc.ny - 1; ++k2) {
      if (is_candidate(delta, k1, k2, k1, k2 - 1)) candidates.push_back({k1, k2});
    }
  }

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
