#include "census/steps.h"

#include <cmath>
#include <numbers>

namespace quornavel::census {
namespace {

constexpr double kPi = std::numbers::pi;
// A step may change log(Δ ∓ 1) by at most this much, judged from the
// derivative at either end.  A zero near the middle of a step shows as
// |g|·h ≈ 2 at its ends and a turn of ±π that the prediction below misses;
// two zeros together there, as |g|·h ≈ 4, whose turn of 2π would look like
// none: they must be halved at once, and are.
constexpr double kMaxLogStep = 3.0;
// Largest disagreement, in radians, between the turn of a step and the turn
// its derivatives predict, or the sum of its halves.
constexpr double kAgreement = 0.2;

double arg(Cplx z) { return std::atan2(z.im, z.re); }

bool follows(unsigned mask, int branch) { return (mask & (1u << branch)) != 0; }

}  // namespace

double wrap(double angle) {
  while (angle > kPi) angle -= 2.0 * kPi;
  while (angle <= -kPi) angle += 2.0 * kPi;
  return angle;
}

StepPlan judge_ends(const Sample& a, const Sample& b, unsigned mask, double clearance) {
  StepPlan plan;
  const Cplx step = sub(b.zeta, a.zeta);
  const double h = cabs(step);
  for (int br = 0; br < kBranches; ++br) {
    if (!follows(mask, br)) continue;
    const Cplx fa = branch_value(a, br), fb = branch_value(b, br);
    if (cabs(fa) <= clearance * a.noise || cabs(fb) <= clearance * b.noise) {
      plan.verdict = Verdict::unresolved;
      return plan;
    }
    const Cplx ga = div(branch_derivative(a, br), fa), gb = div(branch_derivative(b, br), fb);
    if (cabs(ga) * h > kMaxLogStep || cabs(gb) * h > kMaxLogStep) return plan;
    const double whole = wrap(arg(fb) - arg(fa));
    const double predicted = mul(scale(0.5, add(ga, gb)), step).im;
    if (std::fabs(whole - predicted) > kAgreement) return plan;
    plan.whole[static_cast<std::size_t>(br)] = whole;
  }
  plan.verdict = Verdict::take;
  return plan;
}

// The turn of f from x to y that the derivative at both predicts.
double predicted_turn(const Sample& x, const Sample& y, int branch) {
  const Cplx gx = div(branch_derivative(x, branch), branch_value(x, branch));
  const Cplx gy = div(branch_derivative(y, branch), branch_value(y, branch));
  return mul(scale(0.5, add(gx, gy)), sub(y.zeta, x.zeta)).im;
}

Verdict confirm(const StepPlan& plan, const Sample& a, const Sample& mid, const Sample& b,
                unsigned mask, double clearance, Turns& turn) {
  for (int br = 0; br < kBranches; ++br) {
    if (!follows(mask, br)) continue;
    const auto i = static_cast<std::size_t>(br);
    const Cplx fm = branch_value(mid, br);
    if (cabs(fm) <= clearance * mid.noise) return Verdict::unresolved;
    const double first = wrap(arg(fm) - arg(branch_value(a, br)));
    const double second = wrap(arg(branch_value(b, br)) - arg(fm));
    if (std::fabs(first + second - plan.whole[i]) > kAgreement) return Verdict::halve;
    // M12 changes sign along the real axis of a focusing signal (there
    // |M11|² + |M12|² = 1, and M12 is nearly real up to a slowly turning
    // phase): its argument jumps by nearly π wherever it passes a zero close
    // to the axis.  Two such jumps, one in each half of a step, look like no
    // turn at all to the checks above; each half must agree with its own
    // derivatives as well.
    if (br == kM12 && (std::fabs(first - predicted_turn(a, mid, br)) > kAgreement ||
                       std::fabs(second - predicted_turn(mid, b, br)) > kAgreement)) {
      return Verdict::halve;
    }
    turn[i] = first + second;
  }
  return Verdict::take;
}

}  // namespace quornavel::census
