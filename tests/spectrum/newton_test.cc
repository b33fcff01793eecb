#include "spectrum/newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/lanes/kernel_choice.h"
#include "model/node.h"
#include "parallel/distribution.h"
#include "spectrum/refine_steps.h"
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

using test::same_bits;

using Core = test::SignalEvaluator;

// q over one period of `length`, λ = 1.
Core evaluator_of(const std::vector<Cplx>& q, double length, double s) {
  return Core(test::scaled_signal(q, length, 1.0, s));
}

// q = 1 over L = 1, focusing, four cells.  Piecewise-constant cells are exact
// for a constant signal: Δ = cos √(ζ² + 1), so F = Δ² − 1 = −sin²√(ζ² + 1)
// has its simple zeros at ζ = ±i with F′(±i) = ∓2i, and F′(0) = 0 because Δ is
// even in ζ.
Core constant_signal() { return evaluator_of(std::vector<Cplx>(4, Cplx{1.0, 0.0}), 1.0, -1.0); }

// q = 0 over L = 1: Δ = cos ζ, F = −sin²ζ, F/F′ = tan ζ / 2.
Core zero_signal() { return evaluator_of(std::vector<Cplx>(4, Cplx{}), 1.0, -1.0); }

TEST(RefineTest, StartWithinToleranceIsAcceptedWithoutAStep) {
  Core core = constant_signal();
  const Cplx z0{1e-3, 1.0};  // |F(z0)| ≈ 2·10⁻³
  const Eval at_start = evaluate(core.core(), z0);
  const NewtonResult r = refine(core.core(), z0, 1e-2, 50);
  EXPECT_EQ(r.outcome, Outcome::kAccepted);
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(same_bits(r.z, z0));
  EXPECT_TRUE(same_bits(r.ratio, div(at_start.fz, at_start.fz_d)));
  EXPECT_EQ(r.modulus, cabs(at_start.fz));
  // "At most tol": a residual equal to tol is accepted too.
  const NewtonResult at_tol = refine(core.core(), z0, cabs(at_start.fz), 50);
  EXPECT_EQ(at_tol.outcome, Outcome::kAccepted);
  EXPECT_EQ(at_tol.count, 0);
}

TEST(RefineTest, ConvergesToTheSimpleZerosOfAConstantSignal) {
  struct Case {
    Cplx start, zero;
  };
  for (const Case& c : {Case{{0.05, 0.95}, {0.0, 1.0}}, Case{{0.05, -0.9}, {0.0, -1.0}}}) {
    Core core = constant_signal();
    const NewtonResult r = refine(core.core(), c.start, 1e-12, 50);
    ASSERT_EQ(r.outcome, Outcome::kAccepted);
    EXPECT_GE(r.count, 1);
    // |F′| = 2 at the zero, so a residual or a last step below tol puts the
    // iterate within tol of it.
    EXPECT_LT(cabs(sub(r.z, c.zero)), 1e-12);
    const Eval at_end = evaluate(core.core(), r.z);
    EXPECT_TRUE(same_bits(r.ratio, div(at_end.fz, at_end.fz_d)));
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
    const NewtonResult r = refine(core.core(), z0, 1e-12, c.maxloops);
    EXPECT_EQ(r.outcome, Outcome::kNotFound) << c.maxloops;
    EXPECT_EQ(r.count, c.count) << c.maxloops;
    EXPECT_FALSE(same_bits(r.z, z0));
    EXPECT_EQ(r.ratio.re, 0.0);
    EXPECT_EQ(r.ratio.im, 0.0);
    // The last field is |M12| at the last iterate, not the residual.
    EXPECT_EQ(r.modulus, cabs(evaluate(core.core(), r.z).m12));
    EXPECT_NE(r.modulus, cabs(evaluate(core.core(), r.z).fz));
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
    const NewtonResult r = refine(core.core(), z0, c.tol, c.maxloops);
    EXPECT_EQ(r.outcome, c.outcome) << c.tol << " " << c.maxloops;
    EXPECT_EQ(r.count, 1) << c.tol << " " << c.maxloops;
  }
}

// "Shorter than tol": a step of length exactly tol is not accepted on its
// length.  tol is set to the length of the step the refinement will take.
TEST(RefineTest, StepOfExactlyTolIsNotShorter) {
  Core core = constant_signal();
  const Cplx z0{1e-4, 1.0};
  const double s = cabs(sub(add(z0, newton_step(core.core(), z0)), z0));
  ASSERT_GT(cabs(evaluate(core.core(), z0).fz), s);  // the start is not accepted outright
  EXPECT_EQ(refine(core.core(), z0, s, -1).outcome, Outcome::kNotFound);
  EXPECT_EQ(refine(core.core(), z0, std::nextafter(s, 1.0), -1).outcome, Outcome::kAccepted);
}

TEST(RefineTest, DerivativeBelowTolGivesUp) {
  {
    // Δ is even in ζ for a constant signal: F′(0) = 0 exactly.
    Core core = constant_signal();
    ASSERT_GT(cabs(evaluate(core.core(), Cplx{}).fz), 1e-10);
    const NewtonResult r = refine(core.core(), Cplx{}, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kGivenUp);
    EXPECT_EQ(r.count, 1);
  }
  {
    // Zero signal at ζ = π/2: F = −1 and F′ = −sin π, a rounding residue.
    Core core = zero_signal();
    const Cplx z0{M_PI / 2, 0.0};
    const Eval at = evaluate(core.core(), z0);
    ASSERT_GT(cabs(at.fz_d), 0.0);
    ASSERT_LT(cabs(at.fz_d), 1e-10);
    EXPECT_EQ(refine(core.core(), z0, 1e-10, 50).outcome, Outcome::kGivenUp);
  }
  {
    // |F′| equal to tol is not below it.  Zero signal at ζ = 1.5: |F| ≈ 0.995
    // and |F′| = |sin 3| ≈ 0.141; the step, cut to 3% of |z| = 0.045, is
    // shorter than tol and accepts.
    Core core = zero_signal();
    const Cplx z0{1.5, 0.0};
    const double tol = cabs(evaluate(core.core(), z0).fz_d);
    const NewtonResult r = refine(core.core(), z0, tol, 50);
    EXPECT_EQ(r.outcome, Outcome::kAccepted);
    EXPECT_EQ(r.count, 1);
  }
}

TEST(RefineTest, StepAboveTheLimitIsCutToThreePercentOfZ) {
  Core core = constant_signal();
  const Cplx z0{0.02, 0.5};
  const Cplx full = newton_step(core.core(), z0);
  ASSERT_GT(cabs(div(full, z0)), 0.03);
  const NewtonResult r = refine(core.core(), z0, 1e-12, -1);  // exactly one step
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
  auto relative = [&](Cplx z) { return cabs(div(newton_step(core.core(), z), z)); };
  auto cut = [&](Cplx z) {
    const Cplx dz = newton_step(core.core(), z);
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
      if (relative(z) == kStepMax &&
          !same_bits(add(z, newton_step(core.core(), z)), add(z, cut(z)))) {
        found = true;
        z0 = z;
      }
    }
  }
  ASSERT_TRUE(found) << "no z with a rounded relative step of exactly 0.03";
  const NewtonResult r = refine(core.core(), z0, 1e-12, -1);
  EXPECT_TRUE(same_bits(r.z, add(z0, newton_step(core.core(), z0))));
}

// At z = 0 the relative step dz/z is not a number, so it is not limited: a
// limited step would have modulus 0.03·|0| = 0.  A sampled plane wave makes F
// uneven in ζ, so F′(0) ≠ 0.
TEST(RefineTest, StartAtZeroTakesTheFullStep) {
  std::vector<Cplx> q;
  for (int n = 0; n < 4; ++n) q.push_back({std::cos(M_PI * n / 2), std::sin(M_PI * n / 2)});
  Core core = evaluator_of(q, 1.0, -1.0);
  const Cplx full = newton_step(core.core(), Cplx{});
  ASSERT_GT(cabs(full), 1e-3);
  const NewtonResult r = refine(core.core(), Cplx{}, 1e-12, -1);
  EXPECT_EQ(r.z.re, full.re);
  EXPECT_EQ(r.z.im, full.im);
}

// Far out on the real axis a Newton step of order 1 is below half an ulp of
// z: z + dz == z, the step taken has length 0 and the iterate is accepted.
TEST(RefineTest, StepTooSmallToChangeZAccepts) {
  Core core = zero_signal();
  const Cplx z0{std::ldexp(1.0, 60), 0.0};
  const Eval at_start = evaluate(core.core(), z0);
  ASSERT_GT(cabs(at_start.fz), 1e-10);
  ASSERT_GE(cabs(at_start.fz_d), 1e-10);
  ASSERT_TRUE(same_bits(add(z0, newton_step(core.core(), z0)), z0));
  const NewtonResult r = refine(core.core(), z0, 1e-10, 50);
  EXPECT_EQ(r.outcome, Outcome::kAccepted);
  EXPECT_EQ(r.count, 1);
  EXPECT_TRUE(same_bits(r.z, z0));
  EXPECT_TRUE(same_bits(r.ratio, div(at_start.fz, at_start.fz_d)));
}

// A NaN residual, or an iterate that is no longer finite, is a failure and not
// an eigenvalue: "e > tol" alone would accept it, since it is false for NaN.
TEST(RefineTest, NonFiniteIterateOrResidualIsNotFound) {
  {
    SCOPED_TRACE("NaN start");
    Core core = constant_signal();
    const NewtonResult r = refine(core.core(), Cplx{kNaN, 1.0}, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kNotFound);
    EXPECT_EQ(r.count, 0);
  }
  {
    SCOPED_TRACE("infinite start");
    Core core = constant_signal();
    const NewtonResult r = refine(core.core(), Cplx{INFINITY, 1.0}, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kNotFound);
    EXPECT_EQ(r.count, 0);
  }
  {
    SCOPED_TRACE("NaN sample: NaN residual at a finite start");
    std::vector<Cplx> q(4, Cplx{1.0, 0.0});
    q[2] = Cplx{kNaN, 0.0};
    Core core = evaluator_of(q, 1.0, -1.0);
    const Cplx z0{0.1, 0.9};
    const NewtonResult r = refine(core.core(), z0, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kNotFound);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(same_bits(r.z, z0));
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
    ASSERT_TRUE(std::isinf(cabs(evaluate(core.core(), z0).fz)));
    const NewtonResult r = refine(core.core(), z0, 1e-10, 50);
    EXPECT_EQ(r.outcome, Outcome::kNotFound);
    EXPECT_EQ(r.count, 1);
    EXPECT_FALSE(std::isfinite(r.z.re) && std::isfinite(r.z.im));
  }
}

// Where Δ is beyond 10¹⁵⁴, F = Δ² − 1 is still finite but F′ = 2Δ·Δ′
// overflows: the ratio F/F′ is 0, the step vanishes and the step-length test
// would accept a ζ that is no zero at all (ratio 0, residual 10³⁰⁸).  A
// non-finite F or F′ is never a convergence: the minimum is not found.
TEST(RefineTest, OverflowedDerivativeIsNotAConvergence) {
  Core core = zero_signal();
  // Δ = cos ζ = cosh 355.4 ≈ 1.2·10¹⁵⁴ on the imaginary axis.
  const Cplx z0{0.0, 355.4};
  const Eval at = evaluate(core.core(), z0);
  ASSERT_TRUE(std::isfinite(cabs(at.fz)));
  ASSERT_FALSE(std::isfinite(at.fz_d.re) && std::isfinite(at.fz_d.im));
  for (const std::int32_t maxloops : {50, -1}) {
    SCOPED_TRACE(maxloops);
    const NewtonResult r = refine(core.core(), z0, 1e-10, maxloops);
    EXPECT_EQ(r.outcome, Outcome::kNotFound);
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(same_bits(r.z, z0));
    EXPECT_EQ(r.ratio.re, 0.0);
    EXPECT_EQ(r.ratio.im, 0.0);
    EXPECT_EQ(r.modulus, cabs(at.m12));
  }
  // Accepted by its residual at the start, with a derivative that is not
  // finite: not found either.
  const NewtonResult r = refine(core.core(), z0, INFINITY, 50);
  EXPECT_EQ(r.outcome, Outcome::kNotFound);
  EXPECT_EQ(r.count, 0);
}

// The refinements of many minima with a vector of them in flight on each
// worker end exactly as refine() ends each one alone, under every kernel the
// processor runs and with one worker or several, and are reported in list
// order.  The starting nodes reach every outcome: zeros that converge
// (accepted), far starts that run out of steps (not found), ζ = 0 of the
// constant signal, where F′ = 0 exactly (given up), and a row so far from
// the axis that Δ² − 1 overflows (not found with a non-finite iterate).
TEST(RefineTakenTest, EveryMinimumEndsAsRefineEndsIt) {
  std::vector<KernelKind> kernels{KernelKind::kScalar};
  if (kernel_kind() != KernelKind::kScalar) kernels.push_back(KernelKind::kAvx2);
  if (kernel_kind() == KernelKind::kAvx512) kernels.push_back(KernelKind::kAvx512);

  std::vector<Cplx> structured;
  for (int n = 0; n < 48; ++n) {
    const double x = 6.283185307179586 * n / 48;
    structured.push_back({std::cos(x) + 0.3 * std::cos(3 * x), std::sin(x)});
  }
  struct Case {
    const char* name;
    Segnale signal;
    double tol;
    std::int32_t maxloops;
  };
  const Case cases[] = {
      {"constant", test::scaled_signal(std::vector<Cplx>(4, Cplx{1.0, 0.0}), 1.0, 1.0, -1.0), 1e-12,
       3},
      {"structured", test::scaled_signal(structured, 6.283185307179586, 1.0, -1.0), 1e-9, 40},
      {"structured, one step", test::scaled_signal(structured, 6.283185307179586, 1.0, -1.0), 1e-9,
       -1},
  };
  int outcomes[3] = {0, 0, 0};
  for (const Case& c : cases) {
    SharedRecords shared;
    shared.segnale = c.signal;
    shared.costanti.iunit = kI;
    shared.newton.tol = c.tol;
    shared.newton.maxloops = c.maxloops;
    // ζ = x + iy with x = −1 + 0.25·(K1 − 1) and y = −1.5 + 0.25·(K2 − 1):
    // node (5, 7) is ζ = 0 exactly, row 2000 has Im ζ = 498.25.
    shared.disc = Disc{-1.0, 0.25, -1.5, 0.25, 9, 13};
    std::vector<GridNode> minima;
    for (std::int32_t k1 = 1; k1 <= 9; ++k1) {
      for (std::int32_t k2 = 1; k2 <= 13; ++k2) minima.push_back({k1, k2});
    }
    minima.push_back({3, 2000});
    minima.push_back({5, 7});
    // Rows where F′ overflows while F does not, so that the step vanishes:
    // Im ζ = 355.5 for the constant signal (L = 1), 56.5 for the others (L = 2π).
    minima.push_back({5, 1429});
    minima.push_back({5, 233});

    test::SignalEvaluator scalar(c.signal);
    std::vector<NewtonResult> want;
    for (const GridNode& node : minima) {
      want.push_back(
          refine(scalar.core(), node_zeta(shared.disc, kI, node.k1, node.k2), c.tol, c.maxloops));
      ++outcomes[static_cast<int>(want.back().outcome)];
    }
    for (const KernelKind kernel : kernels) {
      for (const int workers : {1, 3}) {
        Refinements work(shared, workers, kernel);
        std::vector<NewtonResult> got(minima.size());
        std::size_t next = 0;
        refine_in_order(threads_only(), work, minima, got, [&](std::size_t i) {
          EXPECT_EQ(i, next);
          next = i + 1;
        });
        EXPECT_EQ(next, minima.size());
        for (std::size_t i = 0; i < minima.size(); ++i) {
          const NewtonResult& g = got[i];
          const NewtonResult& w = want[i];
          EXPECT_TRUE(g.outcome == w.outcome && g.count == w.count && test::identical(g.z, w.z) &&
                      test::identical(g.ratio, w.ratio) && test::identical(g.modulus, w.modulus))
              << c.name << ", kernel " << kernel_name(kernel) << ", " << workers
              << " workers, minimum " << i << ": count " << g.count << " against " << w.count;
        }
      }
    }
  }
  EXPECT_GT(outcomes[static_cast<int>(Outcome::kAccepted)], 0);
  EXPECT_GT(outcomes[static_cast<int>(Outcome::kNotFound)], 0);
  EXPECT_GT(outcomes[static_cast<int>(Outcome::kGivenUp)], 0);
}

}  // namespace
}  // namespace quornavel
