// SPDX-License-Identifier: LGPL-2.1-or-later
// The batch loops of the exp-family lanes, for one vector width: whole
// vectors, a last partial vector padded with zeros, and the scalar call (the
// library's own) for every lane a kernel does not cover.  Inputs are read once into
// registers before anything is stored, so outputs may overwrite inputs.
//
// Private to exp_family_avx2.cc and exp_family_avx512.cc, like the kernels.
#ifndef QUORNAVEL_LIBM_LANES_EXP_FAMILY_LOOPS_H_
#define QUORNAVEL_LIBM_LANES_EXP_FAMILY_LOOPS_H_

#include <cstddef>

#include "libm_lanes/exp_family_detail.h"
#include "libm_lanes/exp_family_kernels.h"

namespace quornavel::libm_lanes::detail {
namespace {  // internal linkage: see exp_family_kernels.h

template <int W>
inline typename Vec<W>::D load(const double* p, std::size_t count) {
  typename Vec<W>::D v{};
  __builtin_memcpy(&v, p, count * sizeof(double));
  return v;
}

template <int W>
inline void store(double* p, typename Vec<W>::D v, std::size_t count) {
  __builtin_memcpy(p, &v, count * sizeof(double));
}

// Calls patch(j) for every lane j < count whose bit in covered is clear.
template <int W, class I, class Patch>
inline void patch_uncovered(I covered, std::size_t count, Patch patch) {
  unsigned missing = ~lane_bits(covered) & ((1u << count) - 1u);
  while (missing != 0) {
    patch(static_cast<std::size_t>(__builtin_ctz(missing)));
    missing &= missing - 1;
  }
}

template <int W, class Kernel>
inline void unary_loop(const double* x, double* y, std::size_t n, Kernel kernel,
                       UnaryScalar scalar) {
  using D = typename Vec<W>::D;
  for (std::size_t i = 0; i < n; i += W) {
    const std::size_t count = n - i < W ? n - i : W;
    const D v = count == W ? load<W>(x + i, W) : load<W>(x + i, count);
    IntOf<D> covered;
    const D r = kernel(v, covered);
    if (count == W)
      store<W>(y + i, r, W);
    else
      store<W>(y + i, r, count);
    patch_uncovered<W>(covered, count, [&](std::size_t j) { y[i + j] = scalar(v[j]); });
  }
}

template <int W>
inline void cosh_sinh_loop(const double* b, double* ch, double* sh, std::size_t n,
                           CoshSinhScalar scalar) {
  using D = typename Vec<W>::D;
  for (std::size_t i = 0; i < n; i += W) {
    const std::size_t count = n - i < W ? n - i : W;
    const D v = count == W ? load<W>(b + i, W) : load<W>(b + i, count);
    D c, s;
    IntOf<D> covered;
    cosh_sinh_lanes(v, c, s, covered);
    if (count == W) {
      store<W>(ch + i, c, W);
      store<W>(sh + i, s, W);
    } else {
      store<W>(ch + i, c, count);
      store<W>(sh + i, s, count);
    }
    patch_uncovered<W>(covered, count, [&](std::size_t j) { scalar(v[j], ch[i + j], sh[i + j]); });
  }
}

template <int W>
inline void hypot_loop(const double* x, const double* y, double* h, std::size_t n,
                       HypotScalar scalar) {
  using D = typename Vec<W>::D;
  for (std::size_t i = 0; i < n; i += W) {
    const std::size_t count = n - i < W ? n - i : W;
    const D a = count == W ? load<W>(x + i, W) : load<W>(x + i, count);
    const D b = count == W ? load<W>(y + i, W) : load<W>(y + i, count);
    IntOf<D> covered;
    const D r = hypot_lanes(a, b, covered);
    if (count == W)
      store<W>(h + i, r, W);
    else
      store<W>(h + i, r, count);
    patch_uncovered<W>(covered, count, [&](std::size_t j) { h[i + j] = scalar(a[j], b[j]); });
  }
}

template <int W>
inline void csqrt_loop(const double* re, const double* im, double* re_out, double* im_out,
                       std::size_t n, CsqrtScalar scalar) {
  using D = typename Vec<W>::D;
  for (std::size_t i = 0; i < n; i += W) {
    const std::size_t count = n - i < W ? n - i : W;
    const D a = count == W ? load<W>(re + i, W) : load<W>(re + i, count);
    const D b = count == W ? load<W>(im + i, W) : load<W>(im + i, count);
    D r, s;
    IntOf<D> covered;
    csqrt_lanes(a, b, r, s, covered);
    if (count == W) {
      store<W>(re_out + i, r, W);
      store<W>(im_out + i, s, W);
    } else {
      store<W>(re_out + i, r, count);
      store<W>(im_out + i, s, count);
    }
    patch_uncovered<W>(covered, count,
                       [&](std::size_t j) { scalar(a[j], b[j], re_out[i + j], im_out[i + j]); });
  }
}

}  // namespace
}  // namespace quornavel::libm_lanes::detail

#endif  // QUORNAVEL_LIBM_LANES_EXP_FAMILY_LOOPS_H_
