#include "spectrum/newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/bits.h"
#include "support/scaled_signal.h"
#include "support/signal_evaluator.h"

namespace quornavel {
namespace {

using Outcome = NewtonResult::Outcome;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Cplx kI{0.0, 1.0};

// F, F′ and M12 at one ζ, from the same core the refinement uses.
struct Eval {
  Cplx fz, m12, fz_d, m12_d;
};

Eval evaluate(Monodromy& core, Cplx z) {
  const DerivaResult d = core.deriva(z);
  return {d.fz, d.m12, d.fz_d, d.m12_d};
}

// The Newton step −F/F′ from z, before any limit.
Cplx newton_step(Monodromy& core, Cplx z) {
  const Eval e = evaluate(core, z);
  return neg(div(e.fz, e.fz_d));
}

bool same(Cplx a, Cplx b) { return test::same_bits(a, b); }

// A signal evaluator that owns its signal.
class Core {
 public:
  Core(std::vector<Cplx> q, double length, double s)
      : ev_(test::scaled_signal(q, length, 1.0, s)) {}
  Monodromy& operator*() { return ev_.core(); }

 private:
  test::SignalEvaluator ev_;
};

// q = 1 over L = 1, focusing, four cells.  Piecewise-constant cells are exact
// for a constant signal: Δ = cos √(ζ² + 1), so F = Δ² − 1 = −sin²√(ζ² + 1)
// has its simple zeros at ζ = ±i with F′(±i) = ∓2i, and F′(0) = 0 because Δ is
// even in ζ.
Core constant_signal() { return Core(std::vector<Cplx>(4, Cplx{1.0, 0.0}), 1.0, -1.0); }

// q = 0 over L = 1: Δ = cos ζ, F = −sin²ζ, F/F′ = tan ζ / 2.
Core zero_signal() { return Core(std::vector<Cplx>(4, Cplx{}), 1.0, -1.0); }

TEST(RefineTest, StartWithinToleranceIsAcceptedWithoutAStep) {
  Core core = constant_signal();
  const Cplx z0{1e-3, 1.0};  // |F(z0)| ≈ 2·10⁻³
  const Eval at_start = evaluate(*core, z0);
  const NewtonResult r = refine(*core, z0, 1e-2, 50);
  EXPECT_EQ(r.outcome, Outcome::kAccepted);
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(same(r.z, z0));
  EXPECT_TRUE(same(r.ratio, div(at_start.fz, at_start.fz_d)));
  EXPECT_EQ(r.modulus, cabs(at_start.fz));
  // "At most tol": a residual equal to tol is accepted too.
  const NewtonResult at_tol = refine(*core, z0, cabs(at_start.fz), 50);
  EXPECT_EQ(at_tol.outcome, Outcome::kAccepted);
  EXPECT_EQ(at_tol.count, 0);
}

TEST(RefineTest, ConvergesToTheSimpleZerosOfAConstantSignal) {
  struct Case {
    Cplx start, zero;
  };
  for (const Case& c : {Case{{0.05, 0.95}, {0.0, 1.0}}, Case{{0.05, -0.9}, {0.0, -1.0}}}) {
    Core core = constant_signal();
    const NewtonResult r = refine(*core, c.start, 1e-12, 50);
    ASSERT_EQ(r.outcome, Outcome::kAccepted);
    EXPECT_GE(r.count, 1);
    // |F′| = 2 at the zero, so a residual or a last step below tol puts the
    // iterate within tol of it.
    EXPECT_LT(cabs(sub(r.z, c.zero)), 1e-12);
    const Eval at_end = evaluate(*core, r.z);
    EXPECT_TRUE(same(r.ratio, div(at_end.fz, at_end.fz_d)));
    EXPECT_EQ(r.modulus, cabs(at_end.fz));
  }
}

TEST(RefineTest, NotFoundAfterMaxloopsPlusOneStepsReportsM12) {
  struct Case {
    std::int32_t maxloops, count;
  };
  // From 0.5i the steps are limited to 3% of |z|: i is many steps away.
  for (const Case& c : {Case{3, 4}, Case{1, 2}, Case{-1, 1}, Case{-7, 1}}) {
    Core core = constant_signal();
    const Cplx z0{0.02, 0.5};
    const NewtonResult r = refine(*core, z0, 1e-12, c.maxloops);
    EXPECT_EQ(r.outcome, Outcome::kNotFound) << c.maxloops;
    EXPECT_EQ(r.count, c.count) << c.maxloops;
    EXPECT_FALSE(same(r.z, z0));
    EXPECT_EQ(r.ratio.re, 0.0);
    EXPECT_EQ(r.ratio.im, 0.0);
    // The last field is |M12| at the last iterate, not the residual.
    EXPECT_EQ(r.modulus, cabs(evaluate(*core, r.z).m12));
    EXPECT_NE(r.modulus, cabs(evaluate(*core, r.z).fz));
  }
}

// One step from 10⁻⁴ off the zero i takes |F| from 2·10⁻⁴ to about 2·10⁻⁸
// by a step of about 10⁻⁴ (|F′| = 2).  Within an iteration the step-length
// test comes before the iteration limit, and the residual is only tested at
// the top of the next iteration, after the limit.
TEST(RefineTest, OrderOfTheTestsAfterAStep) {
  struct Case {
    double tol;
    std::int32_t maxloops;
    Outcome outcome;
  };
  for (const Case& c : {
           // The residual falls below tol = 10⁻⁶, the step length does not.
           Case{1e-6, -1, Outcome::kNotFound},
           Case{1e-6, 0, Outcome::kNotFound},
           Case{1e-6, 1, Outcome::kAccepted},
           // The step is shorter than tol = 1.5·10⁻⁴ while the starting
           // residual is above it: accepted although it was the last step allowed.
           Case{1.5e-4, -1, Outcome::kAccepted},
       }) {
    Core core = constant_signal();
    const Cplx z0{1e-4, 1.0};
    const NewtonResult r = refine(*core, z0, c.tol, c.maxloops);
    EXPECT_EQ(r.outcome, c.outcome) << c.tol << " " << c.maxloops;
    EXPECT_EQ(r.count, 1) << c.tol << " " << c.maxloops;
  }
}

// "Shorter than tol": a step of length exactly tol is not accepted on its
// length.  tol is set to the length of the step the refinement will take.
TEST(RefineTest, StepOfExactlyTolIsNotShorter) {
  Core core = constant_signal();
  const Cplx z0{1e-4, 1.0};
  const double s = cabs(sub(add(z0, newton_step(*core, z0)), z0));
  ASSERT_GT(cabs(evaluate(*core, z0).fz), s);  // the start is not accepted outright
  EXPECT_EQ(refine(*core, z0, s, -1).outcome, Outcome::kNotFound);
  EXPECT_EQ(refine(*core, z0, std::nextafter(s, 1.0), -1).outcome, Outcome::kAccepted);
}

TEST(RefineTest, DerivativeBelowTolGivesUp) {
  {
    // Δ is even in ζ for a constant signal: F′(0) = 0 exactly.
    Core core = constant_signal();
    ASSERT_GT(cabs(evaluate(*core, Cplx{}).fz), 1e-10);
    const NewtonResult r = refine(*core, Cplx{}, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kGivenUp);
    EXPECT_EQ(r.count, 1);
  }
  {
    // Zero signal at ζ = π/2: F = −1 and F′ = −sin π, a rounding residue.
    Core core = zero_signal();
    const Cplx z0{M_PI / 2, 0.0};
    const Eval at = evaluate(*core, z0);
    ASSERT_GT(cabs(at.fz_d), 0.0);
    ASSERT_LT(cabs(at.fz_d), 1e-10);
    EXPECT_EQ(refine(*core, z0, 1e-10, 50).outcome, Outcome::kGivenUp);
  }
  {
    // |F′| equal to tol is not below it.  Zero signal at ζ = 1.5: |F| ≈ 0.995
    // and |F′| = |sin 3| ≈ 0.141; the step, cut to 3% of |z| = 0.045, is
    // shorter than tol and accepts.
    Core core = zero_signal();
    const Cplx z0{1.5, 0.0};
    const double tol = cabs(evaluate(*core, z0).fz_d);
    const NewtonResult r = refine(*core, z0, tol, 50);
    EXPECT_EQ(r.outcome, Outcome::kAccepted);
    EXPECT_EQ(r.count, 1);
  }
}

TEST(RefineTest, StepAboveTheLimitIsCutToThreePercentOfZ) {
  Core core = constant_signal();
  const Cplx z0{0.02, 0.5};
  const Cplx full = newton_step(*core, z0);
  ASSERT_GT(cabs(div(full, z0)), 0.03);
  const NewtonResult r = refine(*core, z0, 1e-12, -1);  // exactly one step
  const Cplx taken = sub(r.z, z0);
  EXPECT_NEAR(cabs(taken), 0.03 * cabs(z0), 1e-15);
  // Same direction as the Newton step: the quotient is real and positive.
  const Cplx q = div(taken, full);
  EXPECT_GT(q.re, 0.0);
  EXPECT_NEAR(q.im, 0.0, 1e-14);
}

// A relative step of exactly 0.03 is taken in full.  No closed form puts the
// rounded |dz/z| on 0.03 exactly, so the test looks for such a z near the
// crossing of |tan ζ| / (2|ζ|) = 0.03 (zero signal, just below ζ = π) where
// the cut step, formed by its own rounding, would land elsewhere.
TEST(RefineTest, RelativeStepOfExactlyThreePercentIsTakenInFull) {
  Core core = zero_signal();
  auto relative = [&](Cplx z) { return cabs(div(newton_step(*core, z), z)); };
  auto cut = [&](Cplx z) {
    const Cplx dz = newton_step(*core, z);
    const double length = cabs(dz);
    return scale(cabs(z), scale(kStepMax, Cplx{dz.re / length, dz.im / length}));
  };
  bool found = false;
  Cplx z0;
  for (int j = 1; j < 2000 && !found; ++j) {
    const double y = 0.001 * j;
    double lo = 2.5, hi = 3.1;  // relative step above 0.03 at lo, below at hi
    if (!(relative({lo, y}) > kStepMax && relative({hi, y}) < kStepMax)) continue;
    for (int it = 0; it < 80; ++it) {
      const double mid = 0.5 * (lo + hi);
      (relative({mid, y}) > kStepMax ? lo : hi) = mid;
    }
    double x = lo;
    for (int s = 0; s < 40; ++s) x = std::nextafter(x, 0.0);
    for (int s = 0; s < 80 && !found; ++s, x = std::nextafter(x, 4.0)) {
      const Cplx z{x, y};
      if (relative(z) == kStepMax && !same(add(z, newton_step(*core, z)), add(z, cut(z)))) {
        found = true;
        z0 = z;
      }
    }
  }
  ASSERT_TRUE(found) << "no z with a rounded relative step of exactly 0.03";
  const NewtonResult r = refine(*core, z0, 1e-12, -1);
  EXPECT_TRUE(same(r.z, add(z0, newton_step(*core, z0))));
}

// At z = 0 the relative step dz/z is not a number, so it is not limited: a
// limited step would have modulus 0.03·|0| = 0.  A sampled plane wave makes F
// uneven in ζ, so F′(0) ≠ 0.
TEST(RefineTest, StartAtZeroTakesTheFullStep) {
  std::vector<Cplx> q;
  for (int n = 0; n < 4; ++n) q.push_back({std::cos(M_PI * n / 2), std::sin(M_PI * n / 2)});
  Core core(q, 1.0, -1.0);
  const Cplx full = newton_step(*core, Cplx{});
  ASSERT_GT(cabs(full), 1e-3);
  const NewtonResult r = refine(*core, Cplx{}, 1e-12, -1);
  EXPECT_EQ(r.z.re, full.re);
  EXPECT_EQ(r.z.im, full.im);
}

// Far out on the real axis a Newton step of order 1 is below half an ulp of
// z: z + dz == z, the step taken has length 0 and the iterate is accepted.
TEST(RefineTest, StepTooSmallToChangeZAccepts) {
  Core core = zero_signal();
  const Cplx z0{std::ldexp(1.0, 60), 0.0};
  const Eval at_start = evaluate(*core, z0);
  ASSERT_GT(cabs(at_start.fz), 1e-10);
  ASSERT_GE(cabs(at_start.fz_d), 1e-10);
  ASSERT_TRUE(same(add(z0, newton_step(*core, z0)), z0));
  const NewtonResult r = refine(*core, z0, 1e-10, 50);
  EXPECT_EQ(r.outcome, Outcome::kAccepted);
  EXPECT_EQ(r.count, 1);
  EXPECT_TRUE(same(r.z, z0));
  EXPECT_TRUE(same(r.ratio, div(at_start.fz, at_start.fz_d)));
}

// A NaN residual, or an iterate that is no longer finite, is a failure and not
// an eigenvalue: "e > tol" alone would accept it, since it is false for NaN.
TEST(RefineTest, NonFiniteIterateOrResidualIsNotFound) {
  {
    SCOPED_TRACE("NaN start");
    Core core = constant_signal();
    const NewtonResult r = refine(*core, Cplx{kNaN, 1.0}, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kNotFound);
    EXPECT_EQ(r.count, 0);
  }
  {
    SCOPED_TRACE("infinite start");
    Core core = constant_signal();
    const NewtonResult r = refine(*core, Cplx{INFINITY, 1.0}, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kNotFound);
    EXPECT_EQ(r.count, 0);
  }
  {
    SCOPED_TRACE("NaN sample: NaN residual at a finite start");
    std::vector<Cplx> q(4, Cplx{1.0, 0.0});
    q[2] = Cplx{kNaN, 0.0};
    Core core(q, 1.0, -1.0);
    const Cplx z0{0.1, 0.9};
    const NewtonResult r = refine(*core, z0, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kNotFound);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(same(r.z, z0));
    EXPECT_EQ(r.ratio.re, 0.0);
    EXPECT_EQ(r.ratio.im, 0.0);
    EXPECT_TRUE(std::isnan(r.modulus));  // |M12| of a NaN monodromy
  }
  {
    // Δ = cos 400i ≈ 2.6·10¹⁷³: Δ² − 1 overflows to infinity and F′ too, so
    // the first step −F/F′ is NaN and so is the iterate it leads to.
    SCOPED_TRACE("overflow after the first step");
    Core core = zero_signal();
    const Cplx z0{0.0, 400.0};
    ASSERT_TRUE(std::isinf(cabs(evaluate(*core, z0).fz)));
    const NewtonResult r = refine(*core, z0, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kNotFound);
    EXPECT_EQ(r.count, 1);
    EXPECT_FALSE(std::isfinite(r.z.re) && std::isfinite(r.z.im));
  }
}

}  // namespace
}  // namespace quornavel
