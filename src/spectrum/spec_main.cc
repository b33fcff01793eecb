#include "spectrum/spec_main.h"

#include "model/node.h"
#include "spectrum/minima.h"
#include "spectrum/newton.h"
#include "spectrum/refine_steps.h"
#include "spectrum/zeros_files.h"
#include "terminal/progress.h"
#include "textio/layout.h"

namespace quornavel {
namespace {

using textio::Layout;

const Layout& count_layout() {
  static const Layout layout(
      "(/' Number of minima found in grid =',I5//                  "
      "' Real Part          Imaginary Part         Modulus'/)");
  return layout;
}
const Layout& listing_layout() {
  static const Layout layout("(F10.5,10X,F10.5,10X,F10.5)");
  return layout;
}
const Layout& heading_layout() {
  static const Layout layout(
      "(//' Searching for Main Spectrum eigenvalues with Newton  iteration'//)");
  return layout;
}
const Layout& minimum_layout() {
  static const Layout layout("(' Searching for minimum number',I5)");
  return layout;
}
const Layout& result_layout() {
  static const Layout layout("(i3,2x,i4,2x,2g13.6,2x,2g13.6,2x,g13.6)");
  return layout;
}

void put_result(textio::RecordSink& con, std::int32_t k, const NewtonResult& r) {
  con.layout(result_layout(), {k, r.count, r.z.re, r.z.im, r.ratio.re, r.ratio.im, r.modulus});
}

// Refines every minimum, the minima shared out among the workers, and
// reports each outcome and stores the accepted eigenvalues (imaginary parts
// still λ-scaled) with their ratios strictly in list order.
void refine_minima(Run& run, const std::vector<GridNode>& minima, std::int32_t& nzeros,
                   std::vector<Cplx>& zeri, std::vector<Cplx>& ro) {
  textio::RecordSink& con = run.console;
  Refinements work(run.shared, run.worker_count());

  con.layout(heading_layout(), {});
  // Pushed out, like the stage trace: the refinements may take long.
  con.flush();
  std::vector<NewtonResult> results(minima.size());
  std::int32_t n = 0;
  Progress& progress = *run.progress;
  progress.begin("Newton", static_cast<std::int64_t>(minima.size()), "minima");
  refine_in_order(*run.distribution, work, minima, results, [&](std::size_t i) {
    progress.advance();
    const std::int32_t k = static_cast<std::int32_t>(i + 1);
    const NewtonResult& r = results[i];
    con.free({" "});
    con.layout(minimum_layout(), {k});
    switch (r.outcome) {
      case NewtonResult::Outcome::kAccepted:
        put_result(con, k, r);
        zeri.push_back(r.z);
        ro.push_back(r.ratio);
        ++n;
        break;
      case NewtonResult::Outcome::kNotFound:
        con.free({" "});
        con.free({"**** No eigenvalue found after ", r.count, " iterations"});
        put_result(con, k, r);
        break;
      case NewtonResult::Outcome::kGivenUp:
        break;
    }
  });
  progress.end();
  nzeros = n;
}

}  // namespace

void spec_main(Run& run, const RetiGrid& reti, std::int32_t& nzeros, std::vector<Cplx>& zeri,
               std::vector<Cplx>& ro) {
  SharedRecords& sh = run.shared;
  const Disc& disc = sh.disc;
  textio::RecordSink& con = run.console;

  con.free({" Search for eigenvalues in Main Spectrum ..."});
  // Each node's modulus once, before the scan.
  const RealGrid rm = grid_moduli(reti, disc.nx, disc.ny, run.worker_count());
  const std::vector<GridNode> minima = find_minima(rm, disc.nx, disc.ny, con);

  con.layout(count_layout(), {static_cast<std::int32_t>(minima.size())});
  for (const GridNode& node : minima) {
    con.layout(listing_layout(),
               {node_x(disc, node.k1), node_y(disc, node.k2), rm.at(node.k1, node.k2)});
  }

  // Without a minimum, or with maxloops = 0, nothing is refined and there is
  // no eigenvalue.
  zeri.clear();
  ro.clear();
  nzeros = 0;
  if (refinement_runs(sh.newton, minima.size())) refine_minima(run, minima, nzeros, zeri, ro);

  write_zeros_files(run, nzeros, zeri, ro);
}

}  // namespace quornavel
