// Whether one step of a sampled path can be taken, and the turn across it
// of the argument of each function f followed (Δ ∓ 1, M12): the logarithmic
// derivative g = f′/f at both ends allows the step (|g|·h small), the change
// of argument between the ends agrees with the one g predicts, and the
// argument at the midpoint confirms it (the turns of the two halves add up to
// the step's).
#ifndef QUORNAVEL_CENSUS_STEPS_H_
#define QUORNAVEL_CENSUS_STEPS_H_

#include <array>

#include "census/probe.h"

namespace quornavel::census {

using Turns = std::array<double, kBranches>;

// The angle in (−π, π].
double wrap(double angle);

// A step's fate: within rounding of a zero, too long, or to be taken (by
// judge_ends: once its midpoint confirms it).
enum class Verdict { unresolved, halve, take };

struct StepPlan {
  Verdict verdict = Verdict::halve;
  Turns whole{};  // the change of argument between the ends, of each branch
};

// From the ends of the step a → b, for the branches of `mask`: unresolved
// when an end lies within `clearance` times its rounding of a zero.
StepPlan judge_ends(const Sample& a, const Sample& b, unsigned mask, double clearance);

// With the midpoint of a step judge_ends would take: take it, with its turns
// into `turn`, or halve it, or unresolved when the midpoint lies within
// rounding of a zero.
Verdict confirm(const StepPlan& plan, const Sample& a, const Sample& mid, const Sample& b,
                unsigned mask, double clearance, Turns& turn);

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_STEPS_H_
