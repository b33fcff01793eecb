// The start-up proof that the exp-family lanes give the C library's bits on
// this machine.
#ifndef QUORNAVEL_LIBM_LANES_EXP_FAMILY_CHECK_H_
#define QUORNAVEL_LIBM_LANES_EXP_FAMILY_CHECK_H_

#include "libm_lanes/isa.h"

namespace quornavel::libm_lanes {

// True when cosh_sinh_batch, expm1_batch, exp_batch, hypot_batch and
// csqrt_batch on isa agree bit for bit with the library's scalar calls on
// 10^5 arguments per function, spread evenly over the library's branches,
// and on every branch threshold with its neighbours, ±0, subnormals, ±inf and
// NaN.  The lanes reproduce one build of the library (the FMA variants that
// glibc 2.36 selects on a processor with FMA); a false result means this
// process runs another, and the caller must use the scalar calls.
// Precondition: the processor has the instruction set isa names.
bool exp_family_self_check(Isa isa);

}  // namespace quornavel::libm_lanes

#endif  // QUORNAVEL_LIBM_LANES_EXP_FAMILY_CHECK_H_
