#include "core/lanes/exp_family_check.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/complex.h"
#include "core/lanes/cosh_sinh.h"
#include "core/lanes/csqrt.h"

namespace quornavel::lanes {
namespace {

// Arguments per function; each function spreads them evenly over its
// branches.
constexpr int kArgumentsPerFunction = 100'000;

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A fixed sequence (splitmix64), so every start-up checks the same arguments.
class Sequence {
 public:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi).
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1p-53);
  }
  // Between lo and hi (both positive), every binade alike.
  double binades(double lo, double hi) {
    std::uint64_t a, b;
    std::memcpy(&a, &lo, sizeof a);
    std::memcpy(&b, &hi, sizeof b);
    const std::uint64_t bits = a + next() % (b - a);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }
  double signed_(double x) { return (next() & 1) ? -x : x; }

 private:
  std::uint64_t state_ = 0x243f6a8885a308d3ULL;
};

struct Range {
  double lo, hi;
};

// Each threshold x of the library's code with its neighbours, both signs.
void add_thresholds(std::vector<double>& out, std::initializer_list<double> thresholds) {
  for (double t : thresholds)
    for (double x : {std::nextafter(t, 0.0), t, std::nextafter(t, HUGE_VAL)}) {
      out.push_back(x);
      out.push_back(-x);
    }
}

// The values every real function is checked at besides its thresholds.
void add_specials(std::vector<double>& out) {
  const double nan_payload = [] {
    const std::uint64_t bits = 0x7ff800000000abcdULL;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }();
  for (double x : {0.0, 0x1p-1074, 0x1p-1022 - 0x1p-1074, DBL_MIN, DBL_MAX, HUGE_VAL,
                   std::numeric_limits<double>::quiet_NaN(), nan_payload}) {
    out.push_back(x);
    out.push_back(-x);
  }
}

// Points where the exp table index k·ln2/128 changes, k around the ends of
// the table and of the ranges that cosh and sinh use.
void add_table_changes(std::vector<double>& out) {
  constexpr double kLn2By128 = 0x1.62e42fefa39efp-8;
  for (double k : {0.0, 1.0, 63.0, 64.0, 127.0, 128.0, 129.0, 255.0, 256.0, 4095.0, 65535.0,
                   65536.0, 130943.0})
    add_thresholds(out, {(k + 0.5) * kLn2By128});
}

std::vector<double> draws(Sequence& s, std::initializer_list<Range> branches, bool binades) {
  std::vector<double> out;
  const int per_branch = kArgumentsPerFunction / static_cast<int>(branches.size());
  for (const Range& r : branches)
    for (int i = 0; i < per_branch; ++i)
      out.push_back(s.signed_(binades ? s.binades(r.lo, r.hi) : s.uniform(r.lo, r.hi)));
  return out;
}

constexpr double kHalfLn2 = 0x1.62e43p-2;    // the library's bound ln2/2
constexpr double kExpRange = 0x1.62e42p+9;   // and 709.78
constexpr double kSaturated = 0x1.3687ap+5;  // expm1's 56·ln2
constexpr double kThreeHalvesLn2 = 0x1.0a2b2p+0;

bool check_cosh_sinh(Isa isa, Sequence& s) {
  std::vector<double> b = draws(
      s, {{0x1p-55, 0x1p-28}, {0x1p-28, kHalfLn2}, {kHalfLn2, 1.0}, {1.0, 22.0}, {22.0, kExpRange}},
      false);
  add_thresholds(b, {0x1p-55, 0x1p-28, kHalfLn2, 1.0, 22.0, kExpRange, 0x1.633ce8fb9f87dp+9});
  add_table_changes(b);
  add_specials(b);
  std::vector<double> ch(b.size()), sh(b.size());
  cosh_sinh_batch(isa, b.data(), ch.data(), sh.data(), b.size());
  for (std::size_t i = 0; i < b.size(); ++i)
    if (!same(ch[i], std::cosh(b[i])) || !same(sh[i], std::sinh(b[i]))) return false;
  return true;
}

bool check_expm1(Isa isa, Sequence& s) {
  // Reduced by k = 0, ±1, 2..19, 20..56 and beyond, −1 below −56·ln2.
  std::vector<double> x = draws(s,
                                {{0x1p-54, kHalfLn2},
                                 {kHalfLn2, kThreeHalvesLn2},
                                 {kThreeHalvesLn2, 13.5},
                                 {13.5, kSaturated},
                                 {kSaturated, kExpRange}},
                                false);
  add_thresholds(x, {0x1p-54, kHalfLn2, kThreeHalvesLn2, 19.5 * 0x1.62e42fefa39efp-1,
                     20.5 * 0x1.62e42fefa39efp-1, 56.5 * 0x1.62e42fefa39efp-1, kSaturated,
                     kExpRange, 0x1.62e42fefa39efp+9});
  add_specials(x);
  std::vector<double> y(x.size());
  expm1_batch(isa, x.data(), y.data(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!same(y[i], std::expm1(x[i]))) return false;
  return true;
}

bool check_exp(Isa isa, Sequence& s) {
  std::vector<double> x = draws(s, {{0x1p-54, 1.0}, {1.0, 512.0}}, true);
  const std::vector<double> scaled = draws(s, {{512.0, kExpRange}}, false);
  for (double v : scaled) x.push_back(std::fabs(v));
  add_thresholds(x, {0x1p-54, 512.0, kExpRange, 708.0, 745.0});
  add_table_changes(x);
  add_specials(x);
  std::vector<double> y(x.size());
  exp_batch(isa, x.data(), y.data(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!same(y[i], std::exp(x[i]))) return false;
  return true;
}

// Pairs whose ratio runs over 2^±60 about magnitudes drawn from each of
// hypot's ranges (scaled down, plain, scaled up).
void pairs(Sequence& s, std::vector<double>& a, std::vector<double>& b) {
  for (const Range& r : {Range{0x1p-60, 0x1p60}, Range{0x1p490, 0x1p1023},
                         Range{0x1p-1074, 0x1p-440}, Range{0x1p-1074, 0x1p1023}})
    for (int i = 0; i < kArgumentsPerFunction / 4; ++i) {
      const double x = s.binades(r.lo, r.hi);
      const double y = std::fmin(x * s.binades(0x1p-60, 1.0), DBL_MAX);
      a.push_back(s.signed_(i % 2 ? x : y));
      b.push_back(s.signed_(i % 2 ? y : x));
    }
}

// The thresholds of hypot and csqrt, against 1 and against their
// neighbourhood, and every pair of special values.
void special_pairs(std::vector<double>& a, std::vector<double>& b) {
  std::vector<double> edges;
  add_thresholds(edges, {0x1p511, 0x1p-459, 0x1p-54, 0x1p-1021, 0x1.fffffffffffffp+1021});
  add_specials(edges);
  for (double e : edges)
    for (double f : {e, 1.0, -1.0, 0.0, -0.0, 0x1p-1074, e * 0x1p-54, e * 0x1p54}) {
      a.push_back(e);
      b.push_back(f);
      a.push_back(f);
      b.push_back(e);
    }
}

bool check_hypot(Isa isa, Sequence& s) {
  std::vector<double> x, y;
  pairs(s, x, y);
  special_pairs(x, y);
  std::vector<double> h(x.size());
  hypot_batch(isa, x.data(), y.data(), h.data(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!same(h[i], std::hypot(x[i], y[i]))) return false;
  return true;
}

bool check_csqrt(Isa isa, Sequence& s) {
  std::vector<double> re, im;
  pairs(s, re, im);
  special_pairs(re, im);
  std::vector<double> r(re.size()), i_part(re.size());
  csqrt_batch(isa, re.data(), im.data(), r.data(), i_part.data(), re.size());
  for (std::size_t i = 0; i < re.size(); ++i) {
    const Cplx want = csqrt(Cplx{re[i], im[i]});
    if (!same(r[i], want.re) || !same(i_part[i], want.im)) return false;
  }
  return true;
}

}  // namespace

bool exp_family_self_check(Isa isa) {
  Sequence s;
  return check_cosh_sinh(isa, s) && check_expm1(isa, s) && check_exp(isa, s) &&
         check_hypot(isa, s) && check_csqrt(isa, s);
}

}  // namespace quornavel::lanes
