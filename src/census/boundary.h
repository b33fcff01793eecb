// The argument principle along a box boundary.  Δ is entire, so the number of
// zeros of Δ ∓ 1 inside a closed curve is the turn of its argument along the
// curve divided by 2π.  The turn is summed from the principal arguments of
// successive samples: each sample is one evaluation with its analytic
// derivative, and a step is taken only where the derivative shows that the
// argument changes by well under π across it, and the step's two halves agree
// with it.  Arguments come from atan2 of Δ ∓ 1 itself, so the size of Δ (which
// grows like e^{L·|Im ζ|}) neither overflows the turn nor swamps the ∓1.
#ifndef QUORNAVEL_CENSUS_BOUNDARY_H_
#define QUORNAVEL_CENSUS_BOUNDARY_H_

#include <array>
#include <cstdint>

#include "census/box.h"
#include "census/probe.h"

namespace quornavel::census {

// Which branches a sampling follows: bit b for Branch b.
inline constexpr unsigned kBothBranches = 3u;
inline unsigned branch_mask(int branch) { return 1u << branch; }

struct Turn {
  std::array<double, kBranches> turn{};  // radians, per branch followed
  // False when a zero lies on the path to within rounding, or the path needs
  // steps below the resolution of double precision: `where` is the place.
  bool resolved = true;
  Cplx where;
  std::int64_t samples = 0;
};

// The turn of the argument along the straight path from a to b.  `size` is
// the size of the region under study; no step is shorter than 10⁻¹³ of it.
Turn sample_path(Probe& probe, Cplx a, Cplx b, unsigned mask, double size);

struct Winding {
  std::array<int, kBranches> count{};
  bool resolved = true;
  Cplx where;
  int side = -1;  // the side that could not be resolved
  std::int64_t samples = 0;
};

// Zeros of the branches in `mask` inside `box`, counted with multiplicity.
Winding box_winding(Probe& probe, const Box& box, unsigned mask, double size);

// Rounds a summed turn to a number of zeros; false when it is not within
// 0.05 of a whole number of turns.
bool turns_to_count(double turn, int& count);

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_BOUNDARY_H_
