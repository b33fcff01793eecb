// The census of the main spectrum in a box: how many zeros Δ − 1 and Δ + 1
// have inside it, with multiplicity, by the argument principle along its
// boundary, and where each one lies.
#ifndef QUORNAVEL_CENSUS_CENSUS_H_
#define QUORNAVEL_CENSUS_CENSUS_H_

#include <array>
#include <cstdint>
#include <vector>

#include "census/box.h"
#include "census/locate.h"
#include "core/signal.h"
#include "terminal/progress.h"

namespace quornavel::census {

struct CensusInput {
  SignalView signal;
  Cplx iunit{0.0, 1.0};
  double lambda = 1.0;
  Box box;  // λ-scaled, x0 ≤ x1 and y0 ≤ y1
};

struct CensusOptions {
  int workers = 1;
  // The bound on the work: evaluations of Δ with its derivative.
  std::int64_t max_evaluations = 2'000'000;
  // Shows how far the boundary and the location have come (null: nothing).
  Progress* progress = nullptr;
};

struct CensusPoint {
  Point point;
  bool edge = false;  // on the boundary of the box asked for, to within `margin`
};

struct CensusResult {
  Box requested;
  Box counted;  // the box whose boundary certified the counts
  // How far each side (bottom, right, top, left) was moved outward because a
  // zero lay on it or within rounding of it; 0 where it was not.
  std::array<double, 4> moved{};
  double margin = 0.0;  // a point this close to the box's boundary is on its edge
  std::array<int, kBranches> count{};
  std::vector<CensusPoint> points;  // by Re ζ, then Im ζ, then branch
  std::int64_t boundary_samples = 0;
  std::int64_t evaluations = 0;             // of Δ, with or without Δ′
  std::int64_t derivative_evaluations = 0;  // of Δ with Δ′
};

// Throws CensusFailure when the count cannot be certified.  The result does
// not depend on the number of workers.
CensusResult take_census(const CensusInput& input, const CensusOptions& options);

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_CENSUS_H_
