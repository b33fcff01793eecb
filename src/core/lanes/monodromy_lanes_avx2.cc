// The lane forms of calco and deriva on AVX2: four nodes per vector.  Compiled with
// -mavx2 -mfma (see CMakeLists.txt), though it forms no fused multiply-add;
// holds no code with external linkage but the entry points.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/lanes/monodromy_lanes_impl.h"

namespace quornavel::lanes::detail {
namespace {

struct Avx2 {
  using D = __m256d;
  using M = __m256d;  // all ones or all zeros per lane
  static constexpr std::size_t kLanes = 4;

  static D set1(double x) { return _mm256_set1_pd(x); }
  static D load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, D v) { _mm256_storeu_pd(p, v); }
  static D add(D a, D b) { return _mm256_add_pd(a, b); }
  static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D div(D a, D b) { return _mm256_div_pd(a, b); }
  static D sign_mask() { return _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MIN)); }
  static D abs(D a) { return _mm256_andnot_pd(sign_mask(), a); }
  static D sign(D a) { return _mm256_and_pd(sign_mask(), a); }
  static D negate(D a) { return _mm256_xor_pd(sign_mask(), a); }
  static D bit_xor(D a, D b) { return _mm256_xor_pd(a, b); }
  static M gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static M le(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static M eq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static M mask_and(M a, M b) { return _mm256_and_pd(a, b); }
  static D select(M m, D if_true, D if_false) { return _mm256_blendv_pd(if_false, if_true, m); }
  static unsigned bits(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
};

}  // namespace

void calco_avx2(const LaneEvaluator::Columns& columns, const LaneEvaluator::Scratch& scratch,
                const Cplx* zeta, std::size_t count, CalcoResult* out) {
  evaluate_lanes<Avx2>(Isa::kAvx2, columns, scratch, zeta, count, out);
}

void deriva_avx2(const LaneEvaluator::Columns& columns, const LaneEvaluator::Scratch& scratch,
                 const Cplx* zeta, std::size_t count, DerivaResult* out) {
  evaluate_lanes<Avx2>(Isa::kAvx2, columns, scratch, zeta, count, out);
}

void deriva_scaled_avx2(const LaneEvaluator::Columns& columns,
                        const LaneEvaluator::Scratch& scratch, const Cplx* zeta, std::size_t count,
                        ScaledDeriva* out) {
  evaluate_lanes<Avx2>(Isa::kAvx2, columns, scratch, zeta, count, out);
}

}  // namespace quornavel::lanes::detail
