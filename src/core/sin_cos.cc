#include "core/sin_cos.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quornavel {
namespace {

// Beyond this |Im k| the library scales exp against overflow: (int)(1023·ln 2).
constexpr double kScaledRange = 709.0;

std::uint32_t high_word_of_magnitude(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<std::uint32_t>(bits >> 32) & 0x7fffffffU;
}

// cosh b and sinh b.  Below |b| = ln2/2, where the cells of a finely sampled
// signal put nearly every Im k, the library forms both from expm1(|b|): that
// one value is shared here, with the library's own expressions.
void cosh_sinh(double b, double& cosh_b, double& sinh_b) {
  const std::uint32_t high = high_word_of_magnitude(b);
  if (high >= 0x3fd62e43U) {  // |b| >= ln2/2
    cosh_b = std::cosh(b);
    sinh_b = std::sinh(b);
    return;
  }
  const double magnitude = std::fabs(b);
  if (high < 0x3e300000U) {  // |b| < 2^-28: sinh b = b
    sinh_b = b;
    if (high < 0x3c800000U) {  // |b| < 2^-55: cosh b = 1
      cosh_b = 1.0;
      return;
    }
    const double t = std::expm1(magnitude);
    const double w = 1.0 + t;
    cosh_b = 1.0 + (t * t) / (w + w);
    return;
  }
  const double t = std::expm1(magnitude);
  const double w = 1.0 + t;
  cosh_b = 1.0 + (t * t) / (w + w);
  const double h = std::signbit(b) ? -0.5 : 0.5;
  sinh_b = h * (2.0 * t - t * t / (t + 1.0));
}

// sin k and cos k from one sincos of the real part and one cosh and sinh of
// the imaginary part, as the library builds each of csin and ccos.
// Precondition: both parts finite, |Im k| <= kScaledRange.
void shared_sin_cos(Cplx k, Cplx& sin_k, Cplx& cos_k) {
  const double a = k.re;
  const double b = k.im;
  // The sine of a real part below the smallest normal is the part itself.
  double sin_a = a;
  double cos_a = 1.0;
  const double magnitude = std::fabs(a);
  if (magnitude > DBL_MIN) {
    double s = 0.0;
    ::sincos(magnitude, &s, &cos_a);
    sin_a = std::signbit(a) ? -s : s;
  }
  double cosh_b = 0.0;
  double sinh_b = 0.0;
  cosh_sinh(b, cosh_b, sinh_b);
  sin_k = Cplx{cosh_b * sin_a, sinh_b * cos_a};
  // cosh is even and sinh odd bit for bit, so cos k = cosh(−b)·cos a + i·sinh(−b)·sin a.
  cos_k = Cplx{cosh_b * cos_a, -sinh_b * sin_a};
}

bool same_result(Cplx a, Cplx b) {
  auto same = [](double x, double y) {
    return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
  };
  return same(a.re, b.re) && same(a.im, b.im);
}

// The shared form reproduces the library only as long as the library builds
// csin and ccos that way.  It is checked once per process against csin and
// ccos on a spread of arguments; any difference sends every call to the
// library itself.
bool shared_form_matches_library() {
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next_unit = [&state] {  // uniform in [-1, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(static_cast<std::int64_t>(state >> 11) - (std::int64_t{1} << 52)) /
           static_cast<double>(std::int64_t{1} << 52);
  };
  const double spans[][2] = {{1e-3, 1e-3}, {0.5, 0.3},   {0.5, 0.35},   {3.0, 2.0},
                             {40.0, 25.0}, {1e6, 20.0},  {50.0, 700.0}, {1e-300, 1e-300},
                             {1.0, 1e-8},  {1.0, 1e-17}, {1.0, 4e-16}};
  for (const auto& span : spans) {
    for (int i = 0; i < 300; ++i) {
      const Cplx k{span[0] * next_unit(), span[1] * next_unit()};
      Cplx s, c;
      shared_sin_cos(k, s, c);
      if (!same_result(s, csin(k)) || !same_result(c, ccos(k))) return false;
    }
  }
  for (const Cplx k :
       {Cplx{0.0, 0.0}, Cplx{-0.0, -0.0}, Cplx{-0.0, 1.0}, Cplx{1.0, -0.0}, Cplx{DBL_MIN, 1.0},
        Cplx{-DBL_MIN / 2, -1.0}, Cplx{2.0, kScaledRange}, Cplx{-2.0, -kScaledRange}}) {
    Cplx s, c;
    shared_sin_cos(k, s, c);
    if (!same_result(s, csin(k)) || !same_result(c, ccos(k))) return false;
  }
  return true;
}

bool shared_form_usable() {
  static const bool usable = shared_form_matches_library();
  return usable;
}

}  // namespace

void sin_cos(Cplx k, Cplx& sin_k, Cplx& cos_k) {
  if (!shared_form_usable() || !std::isfinite(k.re) || !std::isfinite(k.im) ||
      std::fabs(k.im) > kScaledRange) {
    sin_k = csin(k);
    cos_k = ccos(k);
    return;
  }
  shared_sin_cos(k, sin_k, cos_k);
}

bool sin_cos_uses_shared_form() { return shared_form_usable(); }

}  // namespace quornavel
