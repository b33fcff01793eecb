// csin_ccos, the scalar kernel's sine and cosine of k, against the C
// library's csin and ccos, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "libm_lanes/libm_lanes.h"
#include "libm_lanes/self_checks.h"
#include "support/bits.h"

namespace quornavel::libm_lanes {
namespace {

using test::identical;

TEST(CsinCcos, MatchesLibraryBitForBit) {
  // On this platform the shared form must be in use, or the test proves nothing.
  EXPECT_TRUE(csin_ccos_uses_shared_form());
  std::mt19937_64 gen(20261217);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> octave(-60, 12);
  long mismatches = 0;
  long checked = 0;
  auto check = [&](double a, double b) {
    double s_re, s_im, c_re, c_im;
    csin_ccos(a, b, s_re, s_im, c_re, c_im);
    ++checked;
    // libstdc++'s std::sin and std::cos of a complex double are csin and ccos.
    const std::complex<double> k(a, b);
    const std::complex<double> s = std::sin(k), c = std::cos(k);
    if (!identical(s_re, s.real()) || !identical(s_im, s.imag()) || !identical(c_re, c.real()) ||
        !identical(c_im, c.imag())) {
      if (++mismatches <= 5) ADD_FAILURE() << "k = " << a << " + i" << b;
    }
  };
  // Magnitudes met by k = √(z² − uv): moderate parts, |Im k| near 20 and
  // around the 709 switch of the library, tiny parts, raw bit patterns.
  for (int i = 0; i < 3'000'000; ++i) check(40.0 * unit(gen), 25.0 * unit(gen));
  // Below |Im k| = ln2/2 cosh and sinh share one expm1.
  for (int i = 0; i < 2'000'000; ++i) check(2.0 * unit(gen), 0.35 * unit(gen));
  for (int i = 0; i < 2'000'000; ++i) check(1e6 * unit(gen), 20.0 + unit(gen));
  for (int i = 0; i < 1'000'000; ++i) check(50.0 * unit(gen), 709.0 + 2.0 * unit(gen));
  for (int i = 0; i < 1'000'000; ++i) check(50.0 * unit(gen), 750.0 * unit(gen));
  for (int i = 0; i < 2'000'000; ++i) {
    check(std::ldexp(unit(gen), octave(gen)), std::ldexp(unit(gen), octave(gen)));
  }
  for (int i = 0; i < 1'000'000; ++i) {
    std::uint64_t bits[2] = {gen(), gen()};
    double parts[2];
    std::memcpy(parts, bits, sizeof parts);
    check(parts[0], parts[1]);
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0,
                             -0.0,
                             4.9e-324,
                             -4.9e-324,
                             2.2250738585072014e-308,
                             -2.2250738585072014e-308,
                             709.0,
                             -709.0,
                             709.0000000000001,
                             710.0,
                             -710.0,
                             1e300,
                             inf,
                             -inf,
                             std::nan("")};
  for (double a : specials) {
    for (double b : specials) check(a, b);
  }
  EXPECT_EQ(mismatches, 0) << "of " << checked;
}

}  // namespace
}  // namespace quornavel::libm_lanes
