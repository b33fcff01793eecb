// The lane forms of calco and deriva on AVX-512 (F, DQ, VL): eight nodes per vector.
// Compiled with -mavx512f -mavx512dq -mavx512vl (see CMakeLists.txt); holds no
// code with external linkage but the entry points.
#include "simd/avx512.h"
// (first: it quiets GCC 12's warnings about its own AVX-512 intrinsics)

#include <cstddef>

#include "core/lanes/monodromy_lanes_impl.h"

namespace quornavel::lanes::detail {
void calco_avx512(const LaneEvaluator::Columns& columns, const LaneEvaluator::Scratch& scratch,
                  const Cplx* zeta, std::size_t count, CalcoResult* out) {
  evaluate_lanes<simd::Avx512>(Isa::kAvx512, columns, scratch, zeta, count, out);
}

void deriva_avx512(const LaneEvaluator::Columns& columns, const LaneEvaluator::Scratch& scratch,
                   const Cplx* zeta, std::size_t count, DerivaResult* out) {
  evaluate_lanes<simd::Avx512>(Isa::kAvx512, columns, scratch, zeta, count, out);
}

void deriva_scaled_avx512(const LaneEvaluator::Columns& columns,
                          const LaneEvaluator::Scratch& scratch, const Cplx* zeta,
                          std::size_t count, ScaledDeriva* out) {
  evaluate_lanes<simd::Avx512>(Isa::kAvx512, columns, scratch, zeta, count, out);
}

}  // namespace quornavel::lanes::detail
