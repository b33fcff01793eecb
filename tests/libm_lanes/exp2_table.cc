#include "libm_lanes/exp2_table.h"

#include <quadmath.h>

#include <cstring>

namespace quornavel::testing {
namespace {

using Quad = __float128;

// An unevaluated sum hi + lo of two binary128 numbers, |lo| <= ulp(hi)/2.
struct QuadPair {
  Quad hi, lo;
};

QuadPair two_sum(Quad a, Quad b) {
  const Quad s = a + b;
  const Quad bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

QuadPair mul(QuadPair x, QuadPair y) {
  const Quad p = x.hi * y.hi;
  Quad e = fmaq(x.hi, y.hi, -p);
  e += x.hi * y.lo + x.lo * y.hi;
  return two_sum(p, e);
}

// One Newton step on the binary128 root doubles its precision.
QuadPair square_root(QuadPair x) {
  const Quad y = sqrtq(x.hi);
  const Quad p = y * y;
  const Quad p_err = fmaq(y, y, -p);
  const Quad residual = ((x.hi - p) - p_err) + x.lo;
  return two_sum(y, residual / (2 * y));
}

std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

}  // namespace

std::array<std::uint64_t, 256> exp2_table_from_first_principles() {
  // roots[j] = 2^(2^j/128), by repeated square roots of 2.
  QuadPair roots[7];
  QuadPair v{2, 0};
  for (int j = 6; j >= 0; --j) roots[j] = v = square_root(v);

  std::array<std::uint64_t, 256> table{};
  for (int i = 0; i < 128; ++i) {
    QuadPair t{1, 0};
    for (int j = 0; j < 7; ++j)
      if ((i >> j) & 1) t = mul(t, roots[j]);
    const double h = static_cast<double>(t.hi);
    const double tail = static_cast<double>(((t.hi - Quad(h)) + t.lo) / Quad(h));
    table[2 * i] = bits_of(tail);
    table[2 * i + 1] = bits_of(h) - (static_cast<std::uint64_t>(i) << 45);
  }
  return table;
}

}  // namespace quornavel::testing
