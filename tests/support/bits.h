// Bit identity of results.  No output of the program tells one NaN from
// another, so `identical` takes any two NaNs as the same; `same_bits` does
// not, for the tests that pin a particular NaN or the sign of a zero.
#ifndef QUORNAVEL_TESTS_SUPPORT_BITS_H_
#define QUORNAVEL_TESTS_SUPPORT_BITS_H_

#include <cmath>
#include <cstring>

#include "core/complex.h"

namespace quornavel::test {

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool same_bits(Cplx a, Cplx b) { return same_bits(a.re, b.re) && same_bits(a.im, b.im); }

inline bool identical(double a, double b) {
  return same_bits(a, b) || (std::isnan(a) && std::isnan(b));
}
inline bool identical(Cplx a, Cplx b) { return identical(a.re, b.re) && identical(a.im, b.im); }

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_BITS_H_
