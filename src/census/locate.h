// Locating the zeros of one branch inside a box whose count is known.
//
// A box holding a few zeros is first tried from the moments of its sampled
// boundary: the zeros' power sums give a polynomial whose roots start
// Newton's iteration.  Failing that, a box holding one zero is refined by
// Newton's iteration from its centre, and one holding a few is taken for a
// cluster (census/clusters.h).  Anything else is bisected, with both halves
// counted on their own boundaries.
#ifndef QUORNAVEL_CENSUS_LOCATE_H_
#define QUORNAVEL_CENSUS_LOCATE_H_

#include <array>
#include <optional>
#include <vector>

#include "census/boundary.h"
#include "census/box.h"
#include "census/probe.h"
#include "census/task.h"

namespace quornavel::census {

// How a point was resolved, for the comments of census.dat.
enum class PointKind {
  simple,   // a simple zero refined by Newton's iteration
  pair,     // one of two nearby simple zeros, separated in double precision
  merged,   // zeros within rounding of each other: one point of their multiplicity
  cluster,  // zeros that no line could part: their approximate centre
};

struct Point {
  Cplx zeta;  // λ-scaled
  int branch = kDeltaMinusOne;
  int multiplicity = 1;
  PointKind kind = PointKind::simple;
  double separation = 0.0;  // pair: the distance to its partner; cluster: its reach
};

// A box whose zeros are still to be located.
struct Item {
  Box box;
  std::array<int, kBranches> count{};  // zeros of each branch in the box, with multiplicity
  unsigned mask = 0;                   // the branches still to locate here
  Sides sides;                         // the sampled sides, when `sampled`
  bool sampled = false;
  int depth = 0;
  bool split_first = false;  // already known not to be one cluster
  bool split_now = false;    // to be split at once (its zeros are left to its halves)
  int fraction = 0;          // which place for the dividing line to try
};

// What working on a box found: points, boxes to work on next, or the box
// itself (sampled, `mask` its branches) to be split in two.
struct BoxFindings {
  std::vector<Point> points;
  std::vector<Item> children;
  std::optional<Item> split;
};

// Locates what it can in the box; `size` is the size of the whole census box,
// the yardstick of its tolerances.  A box it cannot resolve comes back as
// `split`: the census samples its dividing line, in pieces shared by the
// workers, then finishes the split.  Throws CensusFailure when the box's
// zeros cannot be isolated.
Task<BoxFindings> locate(Probe probe, const Item& item, double size);

// The line across the longer side of the box at its `fraction`-th place
// (the middle first); false when none is left.
struct SplitLine {
  Cplx a, b;  // upwards for a vertical line, rightwards for a horizontal one
  bool across_x = true;
  double at = 0.0;
};
bool split_line(const Item& item, SplitLine& line);

// The two halves from the sampled dividing line, or the box again with the
// next place for its line when this one passes within rounding of a zero.
Task<BoxFindings> finish_split(Probe probe, const Item& item, const SplitLine& line,
                               const Path& path, double size);

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_LOCATE_H_
