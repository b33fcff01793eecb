// Locating the zeros of one branch inside a box whose count is known.
//
// A box holding one zero is refined by Newton's iteration from its centre.  A
// box holding a few is first taken for a cluster: Newton's iteration for a
// zero of multiplicity m (ζ ← ζ − m·f/f′) finds where they gather, and the
// trapezoidal rule on a circle about that place gives their number and the
// first moments of their positions to near machine precision.  Where Δ ∓ 1 at
// their centroid is no larger than its rounding, the zeros cannot be told apart
// in double precision and make one point of that multiplicity; otherwise a
// pair is refined one by one, and larger groups are split further.  Anything
// else is bisected, with both halves counted on their own boundaries.
#ifndef QUORNAVEL_CENSUS_LOCATE_H_
#define QUORNAVEL_CENSUS_LOCATE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "census/boundary.h"
#include "census/box.h"
#include "census/probe.h"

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
  int branch = kPlusOne;
  int multiplicity = 1;
  PointKind kind = PointKind::simple;
  double separation = 0.0;  // pair: the distance to its partner; cluster: its reach
};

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

struct Outcome {
  std::vector<Point> points;
  std::vector<Item> children;
  std::optional<Item> split;  // a box (sampled, `mask` its branches) to split in two
  std::string failure;        // non-empty: the census cannot go on
};

// Locates what it can in the box; `size` is the size of the whole census box,
// the yardstick of its tolerances.  A box it cannot resolve comes back as
// `split`: the census samples the dividing lines of all such boxes at once,
// in pieces shared by the workers, then finishes each split.
Outcome locate(Probe& probe, const Item& item, double size);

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
Outcome finish_split(Probe& probe, const Item& item, const SplitLine& line, const Path& path,
                     double size);

struct NewtonRun {
  Cplx z;
  bool converged = false;
  double last_step = 0.0;
};

// Newton's iteration for a zero of multiplicity m of the branch, started at
// z and kept within `region`.  It converges when a step falls to a few units
// in the last place of ζ or the residual to its rounding.
NewtonRun newton(Probe& probe, int branch, Cplx z, int m, const Box& region, int max_steps);

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_LOCATE_H_
