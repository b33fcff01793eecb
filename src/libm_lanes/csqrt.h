// The complex square root (and the hypot it is built on) of many arguments at
// once, in vector lanes, with exactly the C library's bits.
#ifndef QUORNAVEL_LIBM_LANES_CSQRT_H_
#define QUORNAVEL_LIBM_LANES_CSQRT_H_

#include <cstddef>

#include "libm_lanes/isa.h"

namespace quornavel::libm_lanes {

// (re_out[i], im_out[i]) = bits of the C library's csqrt(re[i] + i·im[i]), for
// every i < n and any input.  Lanes cover finite arguments except those the
// library rescales (a part above DBL_MAX/4, or two nonzero parts both below
// 2·DBL_MIN); those, infinities and NaN go to the library's own call.
// Outputs may overwrite the inputs.
// Precondition: the processor has the instruction set isa names.
void csqrt_batch(Isa isa, const double* re, const double* im, double* re_out, double* im_out,
                 std::size_t n);

// h[i] = bits of std::hypot(x[i], y[i]).  Lanes cover all finite arguments.
void hypot_batch(Isa isa, const double* x, const double* y, double* h, std::size_t n);

}  // namespace quornavel::libm_lanes

#endif  // QUORNAVEL_LIBM_LANES_CSQRT_H_
