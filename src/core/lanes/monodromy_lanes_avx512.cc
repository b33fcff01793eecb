// The lane forms of calco and deriva on AVX-512 (F, DQ, VL): eight nodes per vector.
// Compiled with -mavx512f -mavx512dq -mavx512vl (see CMakeLists.txt); holds no
// code with external linkage but the entry points.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics build their "undefined" operands from
// self-initialised variables, which its own -Wmaybe-uninitialized then flags.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/lanes/monodromy_lanes_impl.h"

namespace quornavel::lanes::detail {
namespace {

struct Avx512 {
  using D = __m512d;
  using M = __mmask8;
  static constexpr std::size_t kLanes = 8;

  static D set1(double x) { return _mm512_set1_pd(x); }
  static D load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, D v) { _mm512_storeu_pd(p, v); }
  static D add(D a, D b) { return _mm512_add_pd(a, b); }
  static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D div(D a, D b) { return _mm512_div_pd(a, b); }
  static D sign_mask() { return _mm512_castsi512_pd(_mm512_set1_epi64(INT64_MIN)); }
  static D abs(D a) { return _mm512_andnot_pd(sign_mask(), a); }
  static D sign(D a) { return _mm512_and_pd(sign_mask(), a); }
  static D negate(D a) { return _mm512_xor_pd(sign_mask(), a); }
  static D bit_xor(D a, D b) { return _mm512_xor_pd(a, b); }
  static M gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static M le(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static M eq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  static M mask_and(M a, M b) { return static_cast<M>(a & b); }
  static D select(M m, D if_true, D if_false) { return _mm512_mask_blend_pd(m, if_false, if_true); }
  static unsigned bits(M m) { return m; }
};

}  // namespace

void calco_avx512(const LaneEvaluator::Columns& columns, const LaneEvaluator::Scratch& scratch,
                  const Cplx* zeta, std::size_t count, CalcoResult* out) {
  evaluate_lanes<Avx512>(Isa::kAvx512, columns, scratch, zeta, count, out);
}

void deriva_avx512(const LaneEvaluator::Columns& columns, const LaneEvaluator::Scratch& scratch,
                   const Cplx* zeta, std::size_t count, DerivaResult* out) {
  evaluate_lanes<Avx512>(Isa::kAvx512, columns, scratch, zeta, count, out);
}

void deriva_scaled_avx512(const LaneEvaluator::Columns& columns,
                          const LaneEvaluator::Scratch& scratch, const Cplx* zeta,
                          std::size_t count, ScaledDeriva* out) {
  evaluate_lanes<Avx512>(Isa::kAvx512, columns, scratch, zeta, count, out);
}

}  // namespace quornavel::lanes::detail
