// SPDX-License-Identifier: LGPL-2.1-or-later
// The sine/cosine lanes on AVX2 with FMA: four doubles per vector.
// Compiled with -mavx2 -mfma (see CMakeLists.txt); holds no code with
// external linkage but the entry point.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "libm_lanes/sincos_isa.h"
#include "libm_lanes/sincos_kernel.h"
#include "libm_lanes/sincos_table.h"

namespace quornavel::libm_lanes::detail {
namespace {

struct Avx2 {
  using D = __m256d;
  using M = __m256d;  // all ones in the lanes where true
  static constexpr std::size_t kLanes = 4;
  static constexpr unsigned kAllLanes = 0xf;

  static D constant(std::uint64_t bits) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
  }
  static D zero() { return _mm256_setzero_pd(); }
  static D load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, D v) { _mm256_storeu_pd(p, v); }
  static __m256i first(std::size_t n) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(n)),
                              _mm256_setr_epi64x(0, 1, 2, 3));
  }
  static D load_first(const double* p, std::size_t n) { return _mm256_maskload_pd(p, first(n)); }
  static void store_first(double* p, std::size_t n, D v) { _mm256_maskstore_pd(p, first(n), v); }

  static D add(D a, D b) { return _mm256_add_pd(a, b); }
  static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D fma(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }    // a·b + c
  static D fms(D a, D b, D c) { return _mm256_fmsub_pd(a, b, c); }    // a·b − c
  static D fnma(D a, D b, D c) { return _mm256_fnmadd_pd(a, b, c); }  // c − a·b
  static D bit_and(D a, D b) { return _mm256_and_pd(a, b); }
  static D bit_or(D a, D b) { return _mm256_or_pd(a, b); }
  static D bit_xor(D a, D b) { return _mm256_xor_pd(a, b); }
  static D bit_andnot(D a, D b) { return _mm256_andnot_pd(a, b); }  // ~a & b
  static D abs(D a) { return _mm256_andnot_pd(constant(0x8000000000000000), a); }

  static M lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static M le(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static M mask_xor(M a, M b) { return _mm256_xor_pd(a, b); }
  // blendv looks at the sign bit only, so a mask may also be a bit shifted
  // into the sign.
  static D select(M m, D if_true, D if_false) { return _mm256_blendv_pd(if_false, if_true, m); }
  static unsigned bits(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
  static M gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static M neq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  static M mask_and(M a, M b) { return _mm256_and_pd(a, b); }
  static M mask_or(M a, M b) { return _mm256_or_pd(a, b); }
  static M mask_andnot(M a, M b) { return _mm256_andnot_pd(a, b); }  // ~a & b
  // Lanes whose table index (the low word of `rounded`, below 128) is a bit
  // set in the 128-bit set lo | hi·2^64: that bit shifted into the sign.
  static M in_cells(D rounded, std::uint64_t lo, std::uint64_t hi) {
    const __m256i index = _mm256_and_si256(_mm256_castpd_si256(rounded), _mm256_set1_epi64x(127));
    const __m256i high = _mm256_cmpgt_epi64(index, _mm256_set1_epi64x(63));
    const __m256i words = _mm256_blendv_epi8(_mm256_set1_epi64x(static_cast<long long>(lo)),
                                             _mm256_set1_epi64x(static_cast<long long>(hi)), high);
    const __m256i bit = _mm256_srlv_epi64(words, _mm256_and_si256(index, _mm256_set1_epi64x(63)));
    return _mm256_castsi256_pd(_mm256_slli_epi64(bit, 63));
  }
  // The unit in the last place of a normal |y| above 2^-969: 2^(exponent − 52).
  static D ulp(D y) {
    const __m256i exponent =
        _mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x(0x7ff0000000000000));
    return _mm256_castsi256_pd(_mm256_sub_epi64(exponent, _mm256_set1_epi64x(52ll << 52)));
  }
  static D max(D a, D b) { return _mm256_max_pd(a, b); }
  static M low_bit0(D t) {
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(t), 63));
  }
  static M low_bit1(D t) {
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(t), 62));
  }

  // The table entries whose indices are the low words of `rounded`: four
  // rows of four, transposed into one vector per column.
  static void lookup(D rounded, D& sn, D& ssn, D& cs, D& ccs) {
    const __m256i words = _mm256_castpd_si256(rounded);
    const __m128i low = _mm256_castsi256_si128(words);
    const __m128i high = _mm256_extracti128_si256(words, 1);
    const D r0 = _mm256_load_pd(kSinCosTable + 4 * _mm_cvtsi128_si32(low));
    const D r1 = _mm256_load_pd(kSinCosTable + 4 * _mm_extract_epi32(low, 2));
    const D r2 = _mm256_load_pd(kSinCosTable + 4 * _mm_cvtsi128_si32(high));
    const D r3 = _mm256_load_pd(kSinCosTable + 4 * _mm_extract_epi32(high, 2));
    const D t0 = _mm256_unpacklo_pd(r0, r1);  // sn0 sn1 cs0 cs1
    const D t1 = _mm256_unpackhi_pd(r0, r1);  // ssn0 ssn1 ccs0 ccs1
    const D t2 = _mm256_unpacklo_pd(r2, r3);
    const D t3 = _mm256_unpackhi_pd(r2, r3);
    sn = _mm256_permute2f128_pd(t0, t2, 0x20);
    cs = _mm256_permute2f128_pd(t0, t2, 0x31);
    ssn = _mm256_permute2f128_pd(t1, t3, 0x20);
    ccs = _mm256_permute2f128_pd(t1, t3, 0x31);
  }
};

}  // namespace

void sincos_avx2(const double* x, double* s, double* c, std::size_t n) {
  sincos_array<Avx2, false>(x, s, c, n);
}

}  // namespace quornavel::libm_lanes::detail
