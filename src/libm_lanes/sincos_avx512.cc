// SPDX-License-Identifier: LGPL-2.1-or-later
// The sine/cosine lanes on AVX-512 (F, DQ, VL): eight doubles per vector.
// Compiled with -mavx512f -mavx512dq -mavx512vl -mfma (see CMakeLists.txt);
// holds no code with external linkage but the entry point.
// GCC 12's AVX-512 intrinsics build their "undefined" operands from
// self-initialised variables, which its own -Wmaybe-uninitialized then flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "libm_lanes/sincos_isa.h"
#include "libm_lanes/sincos_kernel.h"
#include "libm_lanes/sincos_table.h"

namespace quornavel::libm_lanes::detail {
namespace {

struct Avx512 {
  using D = __m512d;
  using M = __mmask8;
  static constexpr std::size_t kLanes = 8;
  static constexpr unsigned kAllLanes = 0xff;

  static D constant(std::uint64_t bits) {
    return _mm512_castsi512_pd(_mm512_set1_epi64(static_cast<long long>(bits)));
  }
  static D zero() { return _mm512_setzero_pd(); }
  static D load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, D v) { _mm512_storeu_pd(p, v); }
  static M first(std::size_t n) { return static_cast<M>((1u << n) - 1u); }
  static D load_first(const double* p, std::size_t n) { return _mm512_maskz_loadu_pd(first(n), p); }
  static void store_first(double* p, std::size_t n, D v) { _mm512_mask_storeu_pd(p, first(n), v); }

  static D add(D a, D b) { return _mm512_add_pd(a, b); }
  static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D fma(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }    // a·b + c
  static D fms(D a, D b, D c) { return _mm512_fmsub_pd(a, b, c); }    // a·b − c
  static D fnma(D a, D b, D c) { return _mm512_fnmadd_pd(a, b, c); }  // c − a·b
  static D bit_and(D a, D b) { return _mm512_and_pd(a, b); }
  static D bit_or(D a, D b) { return _mm512_or_pd(a, b); }
  static D bit_xor(D a, D b) { return _mm512_xor_pd(a, b); }
  static D bit_andnot(D a, D b) { return _mm512_andnot_pd(a, b); }  // ~a & b
  static D abs(D a) { return _mm512_andnot_pd(constant(0x8000000000000000), a); }

  static M lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static M le(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static M mask_xor(M a, M b) { return static_cast<M>(a ^ b); }
  static D select(M m, D if_true, D if_false) { return _mm512_mask_blend_pd(m, if_false, if_true); }
  static unsigned bits(M m) { return m; }
  static M low_bit0(D t) {
    return _mm512_test_epi64_mask(_mm512_castpd_si512(t), _mm512_set1_epi64(1));
  }
  static M low_bit1(D t) {
    return _mm512_test_epi64_mask(_mm512_castpd_si512(t), _mm512_set1_epi64(2));
  }

  static M gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static M neq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ); }
  static M mask_and(M a, M b) { return static_cast<M>(a & b); }
  static M mask_or(M a, M b) { return static_cast<M>(a | b); }
  static M mask_andnot(M a, M b) { return static_cast<M>(~a & b); }
  // Lanes whose table index (the low word of `rounded`, below 128) is a bit
  // set in the 128-bit set lo | hi·2^64.
  static M in_cells(D rounded, std::uint64_t lo, std::uint64_t hi) {
    const __m512i index = _mm512_and_si512(_mm512_castpd_si512(rounded), _mm512_set1_epi64(127));
    const __m512i high = _mm512_srli_epi64(index, 6);
    const __m512i words = _mm512_mask_blend_epi64(_mm512_test_epi64_mask(high, high),
                                                  _mm512_set1_epi64(static_cast<long long>(lo)),
                                                  _mm512_set1_epi64(static_cast<long long>(hi)));
    const __m512i bit = _mm512_srlv_epi64(words, _mm512_and_si512(index, _mm512_set1_epi64(63)));
    return _mm512_test_epi64_mask(bit, _mm512_set1_epi64(1));
  }
  // The unit in the last place of a normal |y| above 2^-969: 2^(exponent − 52).
  static D ulp(D y) {
    const __m512i exponent =
        _mm512_and_si512(_mm512_castpd_si512(y), _mm512_set1_epi64(0x7ff0000000000000));
    return _mm512_castsi512_pd(_mm512_sub_epi64(exponent, _mm512_set1_epi64(52ll << 52)));
  }
  static D max(D a, D b) { return _mm512_max_pd(a, b); }

  // The table entries whose indices are the low words of `rounded`.
  static void lookup(D rounded, D& sn, D& ssn, D& cs, D& ccs) {
    alignas(64) std::uint32_t words[16];
    _mm512_store_si512(words, _mm512_castpd_si512(rounded));
    auto row = [&](int lane) { return kSinCosTable + 4 * words[2 * lane]; };
    // Rows 0|2, 1|3, 4|6, 5|7 in the halves, then a 4x4 transpose in each
    // half and the 128-bit blocks gathered in lane order.
    const D z02 = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(row(0))),
                                     _mm256_load_pd(row(2)), 1);
    const D z13 = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(row(1))),
                                     _mm256_load_pd(row(3)), 1);
    const D z46 = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(row(4))),
                                     _mm256_load_pd(row(6)), 1);
    const D z57 = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(row(5))),
                                     _mm256_load_pd(row(7)), 1);
    const D lo_a = _mm512_unpacklo_pd(z02, z13);  // sn01 cs01 | sn23 cs23
    const D hi_a = _mm512_unpackhi_pd(z02, z13);  // ssn01 ccs01 | ssn23 ccs23
    const D lo_b = _mm512_unpacklo_pd(z46, z57);
    const D hi_b = _mm512_unpackhi_pd(z46, z57);
    sn = _mm512_shuffle_f64x2(lo_a, lo_b, 0x88);
    cs = _mm512_shuffle_f64x2(lo_a, lo_b, 0xdd);
    ssn = _mm512_shuffle_f64x2(hi_a, hi_b, 0x88);
    ccs = _mm512_shuffle_f64x2(hi_a, hi_b, 0xdd);
  }
};

}  // namespace

void sincos_avx512(const double* x, double* s, double* c, std::size_t n) {
  sincos_array<Avx512, true>(x, s, c, n);
}

}  // namespace quornavel::libm_lanes::detail
