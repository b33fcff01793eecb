// calco and deriva against closed forms of the Zakharov–Shabat problem, a
// long-double evaluation of the cell matrices, difference quotients, and
// each other.
#include "core/monodromy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "support/bits.h"
#include "support/scaled_signal.h"
#include "support/signal_evaluator.h"

namespace quornavel {
namespace {

using test::scaled_signal;
using LC = std::complex<long double>;

constexpr Cplx kIunit{0.0, 1.0};
constexpr double kEps = std::numeric_limits<double>::epsilon();
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

LC ld(Cplx a) { return {a.re, a.im}; }
double dist(Cplx a, LC b) { return static_cast<double>(std::abs(ld(a) - b)); }
bool finite(Cplx a) { return std::isfinite(a.re) && std::isfinite(a.im); }

using test::identical;

struct Result {
  Cplx delta, fz, m12;
  Cplx fz_d{kNaN, kNaN}, m12_d{kNaN, kNaN};  // deriva only
};

// Both entry points with one result type, so that a test can run the same
// checks over calco's and deriva's values.
class Evaluator {
 public:
  explicit Evaluator(Segnale seg) : ev_(std::move(seg)) {}

  Result calco(Cplx zeta) {
    const CalcoResult c = ev_.calco(zeta);
    return {c.delta, c.fz, c.m12};
  }
  Result deriva(Cplx zeta) {
    const DerivaResult d = ev_.deriva(zeta);
    return {d.delta, d.fz, d.m12, d.fz_d, d.m12_d};
  }
  const Segnale& signal() const { return ev_.signal(); }
  int cells() const { return ev_.cells(); }

 private:
  test::SignalEvaluator ev_;
};

// One cell's matrix T and its ζ-derivative T′ in long double, from the closed
// forms with g = (cos k − sin k/k)/k² (−1/3 at k = 0):
//   T  = [[cos k − iz·sinc, u·sinc], [v·sinc, cos k + iz·sinc]]
//   T′ = [[−iδz²g − δ(i + z)sinc, δzu·g], [δzv·g, iδz²g − δ(z − i)sinc]]
struct RefCell {
  LC t11, t12, t21, t22;
  LC t31, t32, t41, t42;
};

RefCell reference_cell(const Segnale& seg, int n, LC zeta) {
  const LC i{0.0L, 1.0L};
  const long double d = seg.deltax;
  const LC u = ld(seg.u[n]), v = ld(seg.v[n]);
  const LC z = d * zeta;
  const LC k2 = z * z - ld(seg.uv[n]);
  const LC k = std::sqrt(k2);
  const LC sinc = k2 == LC{} ? LC{1.0L} : std::sin(k) / k;
  const LC c = std::cos(k);
  const LC g = k2 == LC{} ? LC{-1.0L / 3.0L} : (c - sinc) / k2;
  return {c - i * z * sinc,
          u * sinc,
          v * sinc,
          c + i * z * sinc,
          -i * d * z * z * g - d * (i + z) * sinc,
          d * z * u * g,
          d * z * v * g,
          i * d * z * z * g - d * (z - i) * sinc};
}

// ---------------------------------------------------------------------------
// Closed forms.

// q = 0, the free problem: every cell is diag(e^(−iz), e^(iz)), so
// M = diag(e^(−iζL), e^(iζL)):
// Δ = cos ζL, Δ² − 1 = −sin² ζL, d(Δ² − 1)/dζ = −L sin 2ζL, M12 = M12′ = 0.
// ζ = 0 puts every cell at k = 0.
TEST(MonodromyZeroSignal, IsTheFreeMonodromy) {
  const double length = 3.0;
  const int n = 64;
  Evaluator ev(scaled_signal(std::vector<Cplx>(n), length, 1.0, -1.0));
  for (const Cplx zeta : {Cplx{0.7, 0.0}, Cplx{-2.3, 0.4}, Cplx{1.1, -0.8}, Cplx{0.0, 1.5},
                          Cplx{5.0, 0.05}, Cplx{0.0, 0.0}}) {
    SCOPED_TRACE(testing::Message() << "zeta " << zeta.re << " " << zeta.im);
    const LC zl = ld(zeta) * static_cast<long double>(length);
    // A few roundings per cell, on entries of size e^(|Im ζ|L).
    const double tol = 8.0 * n * kEps * std::exp(2.0 * std::fabs(zeta.im) * length);
    const Result c = ev.calco(zeta);
    const Result d = ev.deriva(zeta);
    EXPECT_LE(dist(c.delta, std::cos(zl)), tol);
    EXPECT_LE(dist(c.fz, -std::sin(zl) * std::sin(zl)), tol);
    EXPECT_LE(dist(d.fz_d, -static_cast<long double>(length) * std::sin(2.0L * zl)), tol * length);
    EXPECT_EQ(c.m12.re, 0.0);
    EXPECT_EQ(c.m12.im, 0.0);
    EXPECT_EQ(d.m12_d.re, 0.0);
    EXPECT_EQ(d.m12_d.im, 0.0);
  }
}

// No cells: A stays the identity and D zero, whatever ζ (δ = L/0 is infinite,
// as for a signal file without samples).
TEST(MonodromyNoCells, IsTheIdentityWithZeroDerivative) {
  Evaluator ev(scaled_signal({}, 2.0, 1.0, 1.0));
  for (const Cplx zeta : {Cplx{0.0, 0.0}, Cplx{1.5, -0.5}, Cplx{1e300, -1e300}}) {
    for (const Result& r : {ev.calco(zeta), ev.deriva(zeta)}) {
      EXPECT_EQ(r.delta.re, 1.0);
      EXPECT_EQ(r.delta.im, 0.0);
      EXPECT_EQ(r.fz.re, 0.0);
      EXPECT_EQ(r.fz.im, 0.0);
      EXPECT_EQ(r.m12.re, 0.0);
      EXPECT_EQ(r.m12.im, 0.0);
    }
    const Result d = ev.deriva(zeta);
    EXPECT_EQ(d.fz_d.re, 0.0);
    EXPECT_EQ(d.fz_d.im, 0.0);
    EXPECT_EQ(d.m12_d.re, 0.0);
    EXPECT_EQ(d.m12_d.im, 0.0);
  }
}

// q = A in every cell: all cell matrices are exp(δX) with
// X = [[−iζ, λA], [Sλ·conj(A), iζ]], X² = −κ²·I, κ² = ζ² − Sλ²|A|², so the
// piecewise-constant product is exact: M = cos κL·I + X·sin κL/κ, and
//   Δ = cos κL,  M12 = λA·sin κL/κ,
//   Δ′ = −Lζ·sin κL/κ,  M12′ = λAζ/κ²·(L cos κL − sin κL/κ).
struct ConstantCase {
  double s, lambda;
  Cplx a;
  double length;
  int n;
  Cplx zeta;
};

void PrintTo(const ConstantCase& c, std::ostream* os) {
  *os << "S " << c.s << ", lambda " << c.lambda << ", A " << c.a.re << "+" << c.a.im << "i, L "
      << c.length << ", N " << c.n << ", zeta " << c.zeta.re << "+" << c.zeta.im << "i";
}

class MonodromyConstantSignal : public testing::TestWithParam<ConstantCase> {};

TEST_P(MonodromyConstantSignal, MatchesClosedForm) {
  const ConstantCase& p = GetParam();
  Evaluator ev(scaled_signal(std::vector<Cplx>(p.n, p.a), p.length, p.lambda, p.s));
  const long double len = p.length;
  const LC zeta = ld(p.zeta);
  const LC lam_a = static_cast<long double>(p.lambda) * ld(p.a);
  const LC kappa = std::sqrt(zeta * zeta - static_cast<long double>(p.s) * std::norm(lam_a));
  const LC sin_l = std::sin(kappa * len), cos_l = std::cos(kappa * len);
  const LC disc = cos_l;
  const LC m12 = lam_a * sin_l / kappa;
  const LC disc_d = -len * zeta * sin_l / kappa;
  const LC m12_d = lam_a * zeta / (kappa * kappa) * (len * cos_l - sin_l / kappa);

  const double growth = std::exp(2.0 * std::fabs(static_cast<double>(kappa.imag())) * p.length);
  const double size = (1.0 + std::abs(static_cast<double>(lam_a.real())) + p.length) * growth;
  const double tol = 16.0 * p.n * kEps * size;
  const Result c = ev.calco(p.zeta);
  const Result d = ev.deriva(p.zeta);
  EXPECT_LE(dist(c.delta, disc), tol);
  EXPECT_LE(dist(c.fz, disc * disc - 1.0L), tol * size);
  EXPECT_LE(dist(c.m12, m12), tol);
  EXPECT_LE(dist(d.fz_d, 2.0L * disc * disc_d), tol * size * p.length);
  EXPECT_LE(dist(d.m12_d, m12_d), tol * p.length);
}

INSTANTIATE_TEST_SUITE_P(Cases, MonodromyConstantSignal,
                         testing::Values(
                             // defocusing, outside the gap |ζ| < λ|A|: κ real, |Δ| ≤ 1
                             ConstantCase{1.0, 1.0, {0.8, 0.0}, 4.0, 32, {1.3, 0.0}},
                             // defocusing, inside the gap: κ imaginary, Δ = cosh
                             ConstantCase{1.0, 1.0, {0.8, 0.0}, 4.0, 32, {0.5, 0.0}},
                             ConstantCase{1.0, 0.5, {1.1, 0.4}, 6.0, 100, {0.2, -0.25}},
                             // focusing, complex amplitude, complex ζ
                             ConstantCase{-1.0, 1.0, {0.6, 0.3}, 5.0, 50, {0.4, 0.9}},
                             ConstantCase{-1.0, 2.0, {0.0, -0.7}, 2.0, 16, {-1.2, 0.3}},
                             // focusing on the imaginary axis, inside the band κ² < 0
                             ConstantCase{-1.0, 1.0, {1.0, 0.0}, 3.0, 24, {0.0, 1.4}}));

// ---------------------------------------------------------------------------
// Order of the product.

// Two different cells: M = T(2)·T(1).  The reversed product has the same Δ,
// but its M12 differs by 2iz·(sin k₁/k₁)(sin k₂/k₂)·(u(1) − u(2)).
TEST(MonodromyProductOrder, LaterCellsMultiplyFromTheLeft) {
  Evaluator ev(scaled_signal({{0.9, -0.2}, {-0.3, 0.6}}, 1.5, 1.0, -1.0));
  const Cplx zeta{0.8, 0.35};
  const RefCell t1 = reference_cell(ev.signal(), 0, ld(zeta));
  const RefCell t2 = reference_cell(ev.signal(), 1, ld(zeta));
  const LC forward = t2.t11 * t1.t12 + t2.t12 * t1.t22;
  const LC reversed = t1.t11 * t2.t12 + t1.t12 * t2.t22;
  ASSERT_GT(std::abs(forward - reversed), 0.1L);
  // M′ = T′(2)·T(1) + T(2)·T′(1)
  const LC forward_d = t2.t31 * t1.t12 + t2.t32 * t1.t22 + t2.t11 * t1.t32 + t2.t12 * t1.t42;
  const LC reversed_d = t1.t31 * t2.t12 + t1.t32 * t2.t22 + t1.t11 * t2.t32 + t1.t12 * t2.t42;
  ASSERT_GT(std::abs(forward_d - reversed_d), 0.1L);

  const Result c = ev.calco(zeta);
  const Result d = ev.deriva(zeta);
  EXPECT_LE(dist(c.m12, forward), 1e-15);
  EXPECT_LE(dist(d.m12_d, forward_d), 1e-15);
}

// ---------------------------------------------------------------------------
// Cells with k = 0.

// A zero sample at ζ = 0 has k² = 0 − 0: its matrix is the identity, so the
// monodromy is that of the signal without it.
TEST(MonodromyZeroRoot, ZeroSampleAtZetaZeroIsTheIdentity) {
  Evaluator with_zero(scaled_signal({{0.7, -0.4}, {0.0, 0.0}, {-0.2, 0.9}}, 3.0, 1.0, -1.0));
  Evaluator without(scaled_signal({{0.7, -0.4}, {-0.2, 0.9}}, 2.0, 1.0, -1.0));
  ASSERT_EQ(with_zero.signal().deltax, without.signal().deltax);
  for (const Cplx zeta : {Cplx{0.0, 0.0}, Cplx{-0.0, -0.0}}) {
    const Result a = with_zero.calco(zeta);
    const Result b = without.calco(zeta);
    EXPECT_EQ(a.delta.re, b.delta.re);
    EXPECT_EQ(a.delta.im, b.delta.im);
    EXPECT_EQ(a.m12.re, b.m12.re);
    EXPECT_EQ(a.m12.im, b.m12.im);
    EXPECT_TRUE(finite(with_zero.deriva(zeta).fz_d));
  }
}

// One cell with uv = z² exactly (δ = 1, u = 1/2): k = 0, sin k/k is taken as
// 1 and cos k = 1, so T = [[1 − iz, u], [v, 1 + iz]]: Δ = 1, Δ² − 1 = 0 and
// M12 = u exactly.  The derivative is the κ → 0 limit of the constant-signal
// closed form: Δ′ = −L²ζ, M12′ = −λAζL³/3, here fz_d = −2ζ and m12_d = −ζ/6.
struct ZeroRootCase {
  const char* name;
  double s;
  Cplx zeta;
};

void PrintTo(const ZeroRootCase& c, std::ostream* os) { *os << c.name; }

class MonodromySingleZeroRoot : public testing::TestWithParam<ZeroRootCase> {};

TEST_P(MonodromySingleZeroRoot, SincIsOneAndDerivativeIsTheLimit) {
  const ZeroRootCase& p = GetParam();
  Evaluator ev(scaled_signal({{0.5, 0.0}}, 1.0, 1.0, p.s));
  for (const Result& r : {ev.calco(p.zeta), ev.deriva(p.zeta)}) {
    EXPECT_EQ(r.delta.re, 1.0);
    EXPECT_EQ(r.delta.im, 0.0);
    EXPECT_EQ(r.fz.re, 0.0);
    EXPECT_EQ(r.fz.im, 0.0);
    EXPECT_EQ(r.m12.re, 0.5);
    EXPECT_EQ(r.m12.im, 0.0);
  }
  const Result d = ev.deriva(p.zeta);
  EXPECT_LE(dist(d.fz_d, -2.0L * ld(p.zeta)), 4 * kEps);
  EXPECT_LE(dist(d.m12_d, -ld(p.zeta) / 6.0L), 4 * kEps);
}

INSTANTIATE_TEST_SUITE_P(Cases, MonodromySingleZeroRoot,
                         testing::Values(ZeroRootCase{"DefocusingRealZeta", 1.0, {0.5, 0.0}},
                                         // k² = (0, −0): a negative zero root still counts as zero
                                         ZeroRootCase{"NegativeZeroRoot", 1.0, {0.5, -0.0}},
                                         ZeroRootCase{"FocusingImaginaryZeta", -1.0, {0.0, 0.5}}),
                         [](const testing::TestParamInfo<ZeroRootCase>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Derivative against difference quotients.

// Central difference quotients (f(ζ + h·dir) − f(ζ − h·dir))/2h of fz and m12
// at ζ along `dir` (1 or i), with an error bound derived from the
// step h: the truncation is estimated from the h and 2h quotients (their
// difference is three times the h² term of the first), the rounding from the
// evaluations' error (a few ulps per cell of the size of the values) over 2h.
struct Quotient {
  LC fz, m12;
  double fz_tol, m12_tol;
};

Quotient central_difference(Evaluator& ev, Cplx zeta, Cplx dir, double h) {
  auto quotient = [&](double step, LC& dfz, LC& dm12, double& size) {
    const Cplx zp = add(zeta, scale(step, dir));
    const Cplx zm = sub(zeta, scale(step, dir));
    const Result p = ev.calco(zp);
    const Result m = ev.calco(zm);
    // The step as represented, not as intended, along the direction.
    const long double span = dir.re == 1.0 ? static_cast<long double>(zp.re) - zm.re
                                           : static_cast<long double>(zp.im) - zm.im;
    dfz = (ld(p.fz) - ld(m.fz)) / span;
    dm12 = (ld(p.m12) - ld(m.m12)) / span;
    size = std::max({1.0, cabs(p.fz), cabs(m.fz), cabs(p.m12), cabs(m.m12)});
  };
  Quotient q;
  LC fz2, m122;
  double size = 0.0, size2 = 0.0;
  quotient(h, q.fz, q.m12, size);
  quotient(2.0 * h, fz2, m122, size2);
  const double rounding = 32.0 * std::max(1, ev.cells()) * kEps * size / h;
  q.fz_tol = 2.0 * static_cast<double>(std::abs(q.fz - fz2)) + rounding;
  q.m12_tol = 2.0 * static_cast<double>(std::abs(q.m12 - m122)) + rounding;
  return q;
}

void expect_derivative_matches(Evaluator& ev, Cplx zeta, double h) {
  const Result d = ev.deriva(zeta);
  ASSERT_TRUE(finite(d.fz_d) && finite(d.m12_d));
  for (const Cplx dir : {Cplx{1.0, 0.0}, Cplx{0.0, 1.0}}) {
    SCOPED_TRACE(dir.re == 1.0 ? "along the real axis" : "along the imaginary axis");
    const Quotient q = central_difference(ev, zeta, dir, h);
    // Along i the quotient is i·f′: multiply by −i.
    const LC to_derivative = dir.re == 1.0 ? LC{1.0L} : LC{0.0L, -1.0L};
    EXPECT_LE(dist(d.fz_d, to_derivative * q.fz), q.fz_tol);
    EXPECT_LE(dist(d.m12_d, to_derivative * q.m12), q.m12_tol);
  }
}

TEST(MonodromyDerivative, AgreesWithDifferenceQuotients) {
  std::mt19937_64 gen(31);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 150; ++trial) {
    const int n = 1 + static_cast<int>(gen() % 48);
    std::vector<Cplx> q(static_cast<std::size_t>(n));
    for (Cplx& s : q) s = Cplx{unit(gen), unit(gen)};
    const double length = 0.5 + 2.5 * std::fabs(unit(gen));
    const double lambda = 0.5 + 1.5 * std::fabs(unit(gen));
    const double s = trial % 2 == 0 ? -1.0 : 1.0;
    Evaluator ev(scaled_signal(q, length, lambda, s));
    const Cplx zeta{3.0 * unit(gen), 0.5 * unit(gen)};
    SCOPED_TRACE(testing::Message() << "trial " << trial << " zeta " << zeta.re << " " << zeta.im);
    expect_derivative_matches(ev, zeta, 1e-4);
  }
}

// Cells with k² = 0 exactly take the k → 0 limits of their derivative formulas
// (which would otherwise divide 0 by 0); the result must still be the
// derivative, and continuous with the general formulas at neighbouring ζ.
TEST(MonodromyDerivative, ZeroRootCellsGetTheLimit) {
  struct Case {
    const char* name;
    std::vector<Cplx> q;
    double s;
    Cplx zeta;
  };
  // δ = 1 in both: a zero sample at ζ = 0, and u = 1/2 at ζ = 1/2 (uv = z²).
  const Case cases[] = {
      {"zero sample at zeta 0", {{0.4, -0.3}, {0.0, 0.0}, {-0.6, 0.2}, {0.1, 0.5}}, -1.0, {}},
      {"uv = z^2 in the third cell",
       {{0.4, -0.3}, {-0.6, 0.2}, {0.5, 0.0}, {0.1, 0.5}, {0.3, 0.3}},
       1.0,
       {0.5, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Evaluator ev(scaled_signal(c.q, static_cast<double>(c.q.size()), 1.0, c.s));
    expect_derivative_matches(ev, c.zeta, 1e-5);

    // Mean of the derivative at ζ ± η, from the general formulas: it differs
    // by η²f‴/2 (below 1e-9 here) and their cancellation, of order ε|z²/k²|.
    const double eta = 1e-6;
    const Result d = ev.deriva(c.zeta);
    const Result p = ev.deriva(add(c.zeta, Cplx{eta, 0.0}));
    const Result m = ev.deriva(sub(c.zeta, Cplx{eta, 0.0}));
    EXPECT_LE(dist(d.fz_d, (ld(p.fz_d) + ld(m.fz_d)) / 2.0L), 1e-8);
    EXPECT_LE(dist(d.m12_d, (ld(p.m12_d) + ld(m.m12_d)) / 2.0L), 1e-8);
  }
}

// One cell: M′ = T′(1), so m12_d = t32(1) and fz_d = 2Δ·(t31(1) + t42(1))/2.
TEST(MonodromyDerivative, OneCellIsTheCellDerivative) {
  struct Case {
    Cplx q;
    double length, lambda, s;
    Cplx zeta;
  };
  const Case cases[] = {
      {{0.9, -0.4}, 1.0, 1.0, -1.0, {0.3, 0.7}}, {{-1.5, 0.2}, 2.5, 1.0, 1.0, {-0.8, 0.1}},
      {{0.2, 0.2}, 0.1, 3.0, -1.0, {4.0, -2.0}}, {{0.0, 0.0}, 1.7, 1.0, 1.0, {0.6, 0.0}},
      {{3.0, 1.0}, 0.5, 2.0, -1.0, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    Evaluator ev(scaled_signal({c.q}, c.length, c.lambda, c.s));
    const RefCell t = reference_cell(ev.signal(), 0, ld(c.zeta));
    const LC disc = (t.t11 + t.t22) / 2.0L;
    const Result d = ev.deriva(c.zeta);
    const double size = 1.0 + static_cast<double>(std::abs(t.t11) + std::abs(t.t31));
    EXPECT_LE(dist(d.m12_d, t.t32), 16 * kEps * size);
    EXPECT_LE(dist(d.fz_d, 2.0L * disc * (t.t31 + t.t42) / 2.0L), 16 * kEps * size * size);
  }
}

// ---------------------------------------------------------------------------
// deriva's values are calco's.

TEST(MonodromyDerivative, ValuesEqualCalcoBitForBit) {
  std::mt19937_64 gen(2026);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int compared = 0;
  int non_finite = 0;
  int overflowing_sum = 0;
  auto compare = [&](Evaluator& ev, Cplx zeta) {
    const Result c = ev.calco(zeta);
    const Result d = ev.deriva(zeta);
    ASSERT_TRUE(identical(c.fz, d.fz) && identical(c.m12, d.m12) && identical(c.delta, d.delta))
        << "zeta " << zeta.re << " " << zeta.im;
    ++compared;
    if (!finite(c.fz) || !finite(c.m12)) ++non_finite;
    if (!finite(c.delta) && finite(c.m12)) ++overflowing_sum;
  };

  // Random signals, a zero sample in some (k = 0 at ζ = 0), at random ζ and
  // at ζ where the entries overflow to infinities and then NaN.
  for (int trial = 0; trial < 40; ++trial) {
    const int n = static_cast<int>(gen() % 120);
    std::vector<Cplx> q(static_cast<std::size_t>(n));
    const double amplitude = trial % 8 == 0 ? 0.0 : 2.0 * std::fabs(unit(gen));
    for (Cplx& s : q) s = Cplx{amplitude * unit(gen), amplitude * unit(gen)};
    if (n > 0 && trial % 3 == 0) q[gen() % q.size()] = Cplx{};
    const double length = 0.2 + 10.0 * std::fabs(unit(gen));
    const double lambda = 0.25 + 2.0 * std::fabs(unit(gen));
    const double s = trial % 2 == 0 ? -1.0 : 1.0;
    Evaluator ev(scaled_signal(q, length, lambda, s));
    // Zeros first, then ζ whose entries overflow to infinities and then NaN,
    // non-finite ζ, and random ζ.
    const Cplx special[] = {{},           {-0.0, -0.0},         {0.3, 1e3},
                            {-0.7, -1e6}, {1e200, 1e200},       {kInf, 0.0},
                            {0.5, kNaN},  {0.1, 400.0 / length}};
    for (int j = 0; j < 80; ++j) {
      const Cplx zeta = j < 8 ? special[j] : Cplx{5.0 * unit(gen), 2.0 * unit(gen)};
      SCOPED_TRACE(testing::Message() << "trial " << trial);
      compare(ev, zeta);
      if (HasFatalFailure()) return;
    }
  }

  // A constant defocusing signal inside its gap: M11 and M22 are both about
  // cosh L ≈ 1.1e308 at L = 710, finite, while M11 + M22 overflows.
  for (const double length : {709.0, 709.9, 710.2}) {
    Evaluator ev(scaled_signal(std::vector<Cplx>(32, Cplx{1.0, 0.0}), length, 1.0, 1.0));
    for (int j = 0; j < 20 && !HasFatalFailure(); ++j) {
      compare(ev, Cplx{j == 0 ? 0.0 : 0.2 * unit(gen), 0.0});
    }
  }

  EXPECT_EQ(compared, 3260);
  // The fixture reaches the non-finite paths.
  EXPECT_GT(non_finite, 150);
  EXPECT_GT(overflowing_sum, 0);
}

}  // namespace
}  // namespace quornavel
