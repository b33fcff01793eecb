// A closed rectangle of the ζ-plane, Re ζ in [x0, x1] and Im ζ in [y0, y1]
// (λ-scaled units, as the kernel takes ζ).
#ifndef QUORNAVEL_CENSUS_BOX_H_
#define QUORNAVEL_CENSUS_BOX_H_

#include <algorithm>
#include <cmath>

#include "core/complex.h"

namespace quornavel::census {

struct Box {
  double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;

  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  Cplx center() const { return {0.5 * (x0 + x1), 0.5 * (y0 + y1)}; }
  bool contains(Cplx z, double tolerance = 0.0) const {
    return z.re >= x0 - tolerance && z.re <= x1 + tolerance && z.im >= y0 - tolerance &&
           z.im <= y1 + tolerance;
  }
  // Distance from a point inside to the nearest side (negative outside).
  double inner_distance(Cplx z) const {
    return std::min(std::min(z.re - x0, x1 - z.re), std::min(z.im - y0, y1 - z.im));
  }
  // Distance from a point to the boundary, from either side.
  double boundary_distance(Cplx z) const {
    if (contains(z)) return inner_distance(z);
    const double dx = std::max(std::max(x0 - z.re, z.re - x1), 0.0);
    const double dy = std::max(std::max(y0 - z.im, z.im - y1), 0.0);
    return std::hypot(dx, dy);
  }
};

// The four sides in counter-clockwise order, as (start, end).
enum Side : int { kBottom = 0, kRight = 1, kTop = 2, kLeft = 3 };
inline void side_ends(const Box& b, int side, Cplx& start, Cplx& end) {
  switch (side) {
    case kBottom:
      start = {b.x0, b.y0}, end = {b.x1, b.y0};
      break;
    case kRight:
      start = {b.x1, b.y0}, end = {b.x1, b.y1};
      break;
    case kTop:
      start = {b.x1, b.y1}, end = {b.x0, b.y1};
      break;
    default:
      start = {b.x0, b.y1}, end = {b.x0, b.y0};
      break;
  }
}

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_BOX_H_
