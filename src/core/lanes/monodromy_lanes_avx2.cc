// The lane forms of calco and deriva on AVX2: four nodes per vector.  Compiled with
// -mavx2 -mfma (see CMakeLists.txt), though it forms no fused multiply-add;
// holds no code with external linkage but the entry points.
#include <cstddef>

#include "core/lanes/monodromy_lanes_impl.h"
#include "simd/avx2.h"

namespace quornavel::lanes::detail {
void calco_avx2(const LaneEvaluator::Columns& columns, const LaneEvaluator::Scratch& scratch,
                const Cplx* zeta, std::size_t count, CalcoResult* out) {
  evaluate_lanes<simd::Avx2>(Isa::kAvx2, columns, scratch, zeta, count, out);
}

void deriva_avx2(const LaneEvaluator::Columns& columns, const LaneEvaluator::Scratch& scratch,
                 const Cplx* zeta, std::size_t count, DerivaResult* out) {
  evaluate_lanes<simd::Avx2>(Isa::kAvx2, columns, scratch, zeta, count, out);
}

void deriva_scaled_avx2(const LaneEvaluator::Columns& columns,
                        const LaneEvaluator::Scratch& scratch, const Cplx* zeta, std::size_t count,
                        ScaledDeriva* out) {
  evaluate_lanes<simd::Avx2>(Isa::kAvx2, columns, scratch, zeta, count, out);
}

}  // namespace quornavel::lanes::detail
