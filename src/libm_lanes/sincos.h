// The real sine and cosine of many arguments at once, in vector lanes, with
// exactly the bits of the C library's sincos.
#ifndef QUORNAVEL_LIBM_LANES_SINCOS_H_
#define QUORNAVEL_LIBM_LANES_SINCOS_H_

#include <cstddef>

#include "libm_lanes/isa.h"

namespace quornavel::libm_lanes {

// s[i] and c[i] get exactly the bits ::sincos(x[i], &s[i], &c[i]) gives, for
// every i < n and any x[i].  The lanes follow the library's FMA build
// operation by operation for |x| below 105414350; larger arguments, infinities
// and NaN go to the library itself, and so does the whole batch when the
// rounding mode is not round-to-nearest.  x may be s or c (in place); s and c
// must not overlap.
void sincos_batch(Isa isa, const double* x, double* s, double* c, std::size_t n);

// Whether the lanes on `isa` agree bit for bit with the library's sincos on a
// fixed spread of arguments: at least 1e5 in each of the library's branches
// that the lanes reproduce, and the boundaries between them.  The lanes
// reproduce one build of one library; a program that uses them checks first.
bool sincos_self_check(Isa isa);

}  // namespace quornavel::libm_lanes

#endif  // QUORNAVEL_LIBM_LANES_SINCOS_H_
