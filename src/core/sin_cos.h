// Complex sine and cosine of one argument together.
#ifndef QUORNAVEL_CORE_SIN_COS_H_
#define QUORNAVEL_CORE_SIN_COS_H_

#include "core/complex.h"

namespace quornavel {

// sin k and cos k with exactly the bits of the C library's csin and ccos.
// For a finite k with |Im k| at most 709 both are built from one real sincos,
// one cosh and one sinh (these two from one shared expm1 where the library
// itself forms both from it), as the library forms each of them:
//   sin(a + ib) = cosh b·sin a + i·sinh b·cos a
//   cos(a + ib) = cosh b·cos a − i·sinh b·sin a
// Other arguments (where the library rescales against overflow or handles
// infinities and NaN) go to csin and ccos themselves, and so does every
// argument if a check at first use finds the library building them otherwise.
void sin_cos(Cplx k, Cplx& sin_k, Cplx& cos_k);

// Whether this process's C library builds csin and ccos in the shared form
// (checked once); when it does not, sin_cos calls csin and ccos themselves.
bool sin_cos_uses_shared_form();

}  // namespace quornavel

#endif  // QUORNAVEL_CORE_SIN_COS_H_
