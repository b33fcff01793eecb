// The two scans of the spine stage: grid nodes where Im Δ changes sign
// against a neighbour while the node's own Re Δ lies in [−1, 1].
#ifndef QUORNAVEL_SPINES_SPINE_SCAN_H_
#define QUORNAVEL_SPINES_SPINE_SCAN_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "grid/log_compress.h"
#include "model/node.h"
#include "model/records.h"
#include "terminal/progress.h"

namespace quornavel {

// The compressed parts of Δ, computed where they are needed rather than held
// as whole grids (the compression is a pure function of the stored Δ).
inline double imag_compressed(const ComplexGrid& delta, std::int32_t k1, std::int32_t k2) {
  return log_compress(delta.at(k1, k2).im);
}
inline double real_compressed(const ComplexGrid& delta, std::int32_t k1, std::int32_t k2) {
  return log_compress(delta.at(k1, k2).re);
}

// The candidates in the order the stage lists them: first the sign changes
// along the real axis, against the neighbour at K1 − 1 (K2 = 2..ny − 1, then
// K1 = 2..nx − 1); then along the imaginary axis, against the neighbour at
// K2 − 1 (K1 = 2..nx − 1, then K2).  A node that passes both tests is listed
// twice.  `workers` threads share the scans.  line_scanned(label) is called
// on the calling thread for every line of the two scans in order, before the
// candidates of that line are listed: the label is K2 for a line of the
// first scan and, for each line of the second, the value at which the K2
// loops stop, max(ny, 2).  `progress` advances by the lines.
std::vector<GridNode> spine_candidates(const ComplexGrid& delta, std::int32_t nx, std::int32_t ny,
                                       int workers, Progress& progress,
                                       const std::function<void(std::int32_t label)>& line_scanned);

}  // namespace quornavel

#endif  // QUORNAVEL_SPINES_SPINE_SCAN_H_
