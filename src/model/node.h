// Coordinates of the grid nodes, computed afresh from the index at each use
// (never accumulated step by step, so every stage sees the same ζ).
#ifndef QUORNAVEL_MODEL_NODE_H_
#define QUORNAVEL_MODEL_NODE_H_

#include <cstdint>

#include "core/complex.h"
#include "model/records.h"

namespace quornavel {

// A node (K1, K2) of the grid, 1-based as in the console messages.
struct GridNode {
  std::int32_t k1 = 0;
  std::int32_t k2 = 0;
};

inline double node_x(const Disc& disc, std::int32_t k1) {
  return disc.xmin + static_cast<double>(k1 - 1) * disc.dx;
}

// In λ-scaled units, as ymin and dy are stored.
inline double node_y(const Disc& disc, std::int32_t k2) {
  return disc.ymin + static_cast<double>(k2 - 1) * disc.dy;
}

// ζ = x + y·iunit: the complex product of (y, 0) with iunit, added to (x, 0).
inline Cplx node_zeta(const Disc& disc, Cplx iunit, std::int32_t k1, std::int32_t k2) {
  return add(Cplx{node_x(disc, k1), 0.0}, mul(Cplx{node_y(disc, k2), 0.0}, iunit));
}

}  // namespace quornavel

#endif  // QUORNAVEL_MODEL_NODE_H_
