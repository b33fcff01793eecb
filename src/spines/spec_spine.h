// Fourth stage: spine candidates from the grid of Δ (spec_spine: the spines
// of the spectrum).
#ifndef QUORNAVEL_SPINES_SPEC_SPINE_H_
#define QUORNAVEL_SPINES_SPEC_SPINE_H_

#include <cstdint>
#include <vector>

#include "model/run.h"

namespace quornavel {

// Writes the compressed Δ grids and the spine candidates; when there is no
// candidate, writes Main_Sp_Zeros.dat again from nzeros, zeri and ro.
// reti is not used.
void spec_spine(Run& run, const RetiGrid& reti, std::int32_t nzeros, const std::vector<Cplx>& zeri,
                const std::vector<Cplx>& ro);

}  // namespace quornavel

#endif  // QUORNAVEL_SPINES_SPEC_SPINE_H_
