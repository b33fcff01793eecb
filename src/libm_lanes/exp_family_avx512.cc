// SPDX-License-Identifier: LGPL-2.1-or-later
// The exp-family batches on AVX-512 F, DQ and VL, 8 lanes. Compiled with -mavx512f -mavx512dq
// -mavx512vl (root CMakeLists.txt); only
// internal-linkage code is compiled here, see exp_family_kernels.h.
#include "libm_lanes/exp_family_detail.h"
#include "libm_lanes/exp_family_loops.h"

namespace quornavel::libm_lanes::detail {

void cosh_sinh_avx512(const double* b, double* ch, double* sh, std::size_t n,
                      CoshSinhScalar scalar) {
  cosh_sinh_loop<8>(b, ch, sh, n, scalar);
}

void expm1_avx512(const double* x, double* y, std::size_t n, UnaryScalar scalar) {
  unary_loop<8>(
      x, y, n, [](auto v, auto& covered) { return expm1_lanes(v, covered); }, scalar);
}

void exp_avx512(const double* x, double* y, std::size_t n, UnaryScalar scalar) {
  unary_loop<8>(
      x, y, n, [](auto v, auto& covered) { return exp_lanes(v, covered); }, scalar);
}

void hypot_avx512(const double* x, const double* y, double* h, std::size_t n, HypotScalar scalar) {
  hypot_loop<8>(x, y, h, n, scalar);
}

void csqrt_avx512(const double* re, const double* im, double* re_out, double* im_out, std::size_t n,
                  CsqrtScalar scalar) {
  csqrt_loop<8>(re, im, re_out, im_out, n, scalar);
}

}  // namespace quornavel::libm_lanes::detail
