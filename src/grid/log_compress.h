// Log compression of values written to grid and line files: large magnitudes
// become sign(x)·(log10|x| + 1); magnitudes up to 1 stay as they are.
#ifndef QUORNAVEL_GRID_LOG_COMPRESS_H_
#define QUORNAVEL_GRID_LOG_COMPRESS_H_

#include <cmath>

namespace quornavel {

// Odd, increasing and continuous at |x| = 1; a NaN and a negative zero pass
// through unchanged, ±infinity maps to ±infinity.
inline double log_compress(double x) {
  if (std::fabs(x) > 1.0) {
    const double magnitude = std::log10(std::fabs(x)) + 1.0;
    return std::signbit(x) ? -magnitude : magnitude;
  }
  return x;
}

}  // namespace quornavel

#endif  // QUORNAVEL_GRID_LOG_COMPRESS_H_
