// cosh and sinh (and the exp and expm1 they are built from) of many real
// arguments at once, in vector lanes, with exactly the C library's bits.
#ifndef QUORNAVEL_LIBM_LANES_COSH_SINH_H_
#define QUORNAVEL_LIBM_LANES_COSH_SINH_H_

#include <cstddef>

#include "libm_lanes/isa.h"

namespace quornavel::libm_lanes {

// ch[i] = bits of std::cosh(b[i]), sh[i] = bits of std::sinh(b[i]), for every
// i < n and any b.  Lanes cover |b| < 709.78; larger |b|, infinities and NaN
// go to the library's own calls.  Outputs may overwrite the input.
// Precondition: the processor has the instruction set isa names.
void cosh_sinh_batch(Isa isa, const double* b, double* ch, double* sh, std::size_t n);

// y[i] = bits of std::expm1(x[i]).  Lanes cover every finite x below 709.78.
void expm1_batch(Isa isa, const double* x, double* y, std::size_t n);

// y[i] = bits of std::exp(x[i]).  Lanes cover −512 < x < 709.78.
void exp_batch(Isa isa, const double* x, double* y, std::size_t n);

}  // namespace quornavel::libm_lanes

#endif  // QUORNAVEL_LIBM_LANES_COSH_SINH_H_
