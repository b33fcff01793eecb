// Third stage: the main spectrum, the zeros of Δ² − 1.  The stage names
// spec_main and spec_spine shorten "spectrum": its main part and its spines.
#ifndef QUORNAVEL_SPECTRUM_SPEC_MAIN_H_
#define QUORNAVEL_SPECTRUM_SPEC_MAIN_H_

#include <cstdint>
#include <vector>

#include "model/run.h"

namespace quornavel {

// Lists the grid minima of |reti|, refines each by Newton iteration, stores
// the accepted eigenvalues in zeri and their final ratios in ro, and writes
// the eigenvalue files.  On return the imaginary parts of zeri are divided by lambda.
void spec_main(Run& run, const RetiGrid& reti, std::int32_t& nzeros, std::vector<Cplx>& zeri,
               std::vector<Cplx>& ro);

}  // namespace quornavel

#endif  // QUORNAVEL_SPECTRUM_SPEC_MAIN_H_
