// Last stage: the summary file spectrum.dat.
#ifndef QUORNAVEL_SUMMARY_WRITE_OUT_H_
#define QUORNAVEL_SUMMARY_WRITE_OUT_H_

#include <cstdint>
#include <vector>

#include "model/run.h"

namespace quornavel {

void write_out(Run& run, std::int32_t nzeros, const std::vector<Cplx>& zeri,
               const std::vector<Cplx>& ro, const std::vector<Cplx>& ac,
               const std::vector<Cplx>& bc);

}  // namespace quornavel

#endif  // QUORNAVEL_SUMMARY_WRITE_OUT_H_
