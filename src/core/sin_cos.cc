#include "core/sin_cos.h"

#include <cfloat>
#include <cmath>

namespace quornavel {
namespace {

// Beyond this |Im k| the library scales exp against overflow: (int)(1023·ln 2).
constexpr double kScaledRange = 709.0;

}  // namespace

void sin_cos(Cplx k, Cplx& sin_k, Cplx& cos_k) {
  const double a = k.re;
  const double b = k.im;
  if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(b) > kScaledRange) {
    sin_k = csin(k);
    cos_k = ccos(k);
    return;
  }
  // The sine of a real part below the smallest normal is the part itself.
  double sin_a = a;
  double cos_a = 1.0;
  const double magnitude = std::fabs(a);
  if (magnitude > DBL_MIN) {
    double s = 0.0;
    ::sincos(magnitude, &s, &cos_a);
    sin_a = std::signbit(a) ? -s : s;
  }
  const double cosh_b = std::cosh(b);
  const double sinh_b = std::sinh(b);
  sin_k = Cplx{cosh_b * sin_a, sinh_b * cos_a};
  // cosh is even and sinh odd bit for bit, so cos k = cosh(−b)·cos a + i·sinh(−b)·sin a.
  cos_k = Cplx{cosh_b * cos_a, -sinh_b * sin_a};
}

}  // namespace quornavel
