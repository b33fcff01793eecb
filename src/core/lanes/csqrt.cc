#include "core/lanes/csqrt.h"

#include <cmath>

#include "core/complex.h"
#include "core/lanes/exp_family_detail.h"

namespace quornavel::lanes {

namespace detail {

double hypot_library(double x, double y) { return std::hypot(x, y); }

void csqrt_library(double re, double im, double& out_re, double& out_im) {
  const Cplx root = csqrt(Cplx{re, im});
  out_re = root.re;
  out_im = root.im;
}

}  // namespace detail

void csqrt_batch(Isa isa, const double* re, const double* im, double* re_out, double* im_out,
                 std::size_t n) {
  if (isa == Isa::kAvx512)
    detail::csqrt_avx512(re, im, re_out, im_out, n, detail::csqrt_library);
  else
    detail::csqrt_avx2(re, im, re_out, im_out, n, detail::csqrt_library);
}

void hypot_batch(Isa isa, const double* x, const double* y, double* h, std::size_t n) {
  if (isa == Isa::kAvx512)
    detail::hypot_avx512(x, y, h, n, detail::hypot_library);
  else
    detail::hypot_avx2(x, y, h, n, detail::hypot_library);
}

}  // namespace quornavel::lanes
