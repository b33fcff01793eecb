#include "summary/write_out.h"

#include "textio/layout.h"
#include "textio/output_file.h"

namespace quornavel {
namespace {

const textio::Layout& pair_layout() {
  static const textio::Layout layout("(2E16.10)");
  return layout;
}

}  // namespace

void write_out(Run& run, std::int32_t nzeros, const std::vector<Cplx>& zeri,
               const std::vector<Cplx>& ro, const std::vector<Cplx>& ac,
               const std::vector<Cplx>& bc) {
  const SharedRecords& sh = run.shared;
  textio::OutputFile file(run.dir, "spectrum.dat");
  file.free({sh.costanti.lambda});
  file.free({nzeros});
  for (std::int32_t k = 1; k <= nzeros; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    file.layout(pair_layout(), {zeri[i].re, zeri[i].im});
    file.layout(pair_layout(), {ro[i].re, ro[i].im});
  }
  // The spine-pair section: a count and two reals, then the pairs.
  file.free({sh.cont.cont_n});
  file.free({sh.cont.cont_x});
  file.free({sh.cont.cont_y});
  for (std::int32_t j = 1; j <= sh.cont.cont_n; ++j) {
    const std::size_t i = static_cast<std::size_t>(j - 1);
    file.layout(pair_layout(), {ac[i].re, ac[i].im});
    file.layout(pair_layout(), {bc[i].re, bc[i].im});
  }
  file.close();
}

}  // namespace quornavel
