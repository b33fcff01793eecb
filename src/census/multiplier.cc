#include "census/multiplier.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>

namespace quornavel::census {
namespace {

Cplx times_power(Cplx a, int exponent) {
  return {std::ldexp(a.re, exponent), std::ldexp(a.im, exponent)};
}

}  // namespace

Multiplier undetermined_multiplier() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Multiplier m;
  m.value = {nan, nan};
  m.log_modulus = nan;
  m.argument = nan;
  m.in_range = false;
  m.determined = false;
  return m;
}

Multiplier multiplier_at(const Sample& at) {
  Multiplier m;
  // M22·2^−E from Δ = 0.5·(M11 + M22), to the rounding of Δ.
  const Cplx m11 = at.m11;
  const Cplx m22 = sub(scale(2.0, at.delta), at.m11);
  const double a11 = cabs(m11), a22 = cabs(m22);
  if (!(std::fmax(a11, a22) > 16.0 * at.noise)) return undetermined_multiplier();
  const double scale_log = at.exponent * std::numbers::ln2;
  if (a11 >= a22) {
    m.value = times_power(m11, at.exponent);
    m.log_modulus = std::log(a11) + scale_log;
    m.argument = std::atan2(m11.im, m11.re);
  } else {
    // M11 = 1/M22, M22 = 2^E·M̃22.
    const Cplx inverse = div(Cplx{1.0, 0.0}, m22);
    m.value = times_power(inverse, -at.exponent);
    m.log_modulus = -(std::log(a22) + scale_log);
    m.argument = std::atan2(inverse.im, inverse.re);
  }
  const double modulus = cabs(m.value);
  m.in_range = std::isfinite(modulus) && modulus >= DBL_MIN;
  return m;
}

}  // namespace quornavel::census
