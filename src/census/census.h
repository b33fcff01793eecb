// The census of the main spectrum in a box: how many zeros Δ − 1 and Δ + 1
// have inside it, with multiplicity, by the argument principle along its
// boundary, and where each one lies.
#ifndef QUORNAVEL_CENSUS_CENSUS_H_
#define QUORNAVEL_CENSUS_CENSUS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "census/box.h"
#include "census/locate.h"
#include "census/region.h"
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
  // The bound on the work, in evaluations of Δ with its derivative; 0 sets
  // it from the problem (work_bound()).
  std::int64_t max_evaluations = 0;
  // Shows how far the boundary and the location have come (null: nothing).
  Progress* progress = nullptr;
};

struct CensusPoint {
  Point point;
  bool edge = false;  // on the boundary of the box asked for, to within `margin`
};

// A box whose zeros were counted but not located: the work bound was reached,
// or they could not be isolated.
struct Unresolved {
  Box box;
  std::array<int, kBranches> count{};
  std::string why;
};

struct CensusResult {
  Box requested;
  Box counted;  // the box whose boundary certified the counts
  // How far each side (bottom, right, top, left) was moved outward because a
  // zero lay on it or within rounding of it; 0 where it was not.
  std::array<double, 4> moved{};
  // Stretches of sides moved outward on their own, around a few zeros.
  std::vector<Notch> notches;
  double margin = 0.0;  // a point this close to the box's boundary is on its edge
  std::array<int, kBranches> count{};
  std::vector<CensusPoint> points;  // by Re ζ, then Im ζ, then branch
  // Empty when every zero counted was located; otherwise the boxes left, by
  // place, and `failure` says why the census is not complete.
  std::vector<Unresolved> unresolved;
  std::string failure;
  std::int64_t bound = 0;  // the work bound the census ran under
  std::int64_t boundary_samples = 0;
  std::int64_t evaluations = 0;  // of Δ with Δ′
};

// The work bound a census of the box takes unless told otherwise: enough for
// the boundary of a box over a record of length L (its argument turns about
// L·perimeter/π times), and, once counted, a generous share per zero.
std::int64_t boundary_bound(const CensusInput& input);
std::int64_t location_bound(std::int64_t used, const std::array<int, kBranches>& count);

// Throws CensusFailure when the count cannot be certified; a count certified
// whose zeros are not all located (the bound reached, a group that cannot be
// isolated, or a sum that does not agree) comes back with `failure` set and
// what was located.  A complete result does not depend on the number of
// workers.
CensusResult take_census(const CensusInput& input, const CensusOptions& options);

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_CENSUS_H_
