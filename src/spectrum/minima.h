// Local minima of |Δ² − 1| over the grid: the starting values of the Newton
// refinement of the main spectrum.
#ifndef QUORNAVEL_SPECTRUM_MINIMA_H_
#define QUORNAVEL_SPECTRUM_MINIMA_H_

#include <cstdint>
#include <vector>

#include "model/node.h"
#include "model/records.h"
#include "textio/sink.h"

namespace quornavel {

// Moduli of a complex grid, K1 fastest, one real per node.
class RealGrid {
 public:
  RealGrid(std::int32_t nx, std::int32_t ny)
      : nx_(nx > 0 ? nx : 0),
        values_(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny > 0 ? ny : 0)) {}
  double& at(std::int32_t k1, std::int32_t k2) { return values_[index(k1, k2)]; }
  double at(std::int32_t k1, std::int32_t k2) const { return values_[index(k1, k2)]; }

 private:
  std::size_t index(std::int32_t k1, std::int32_t k2) const {
    return static_cast<std::size_t>(k1 - 1) +
           static_cast<std::size_t>(k2 - 1) * static_cast<std::size_t>(nx_);
  }
  std::int32_t nx_;
  std::vector<double> values_;
};

// |Δ² − 1| at every node of the nx × ny grid, each modulus computed once;
// rows of fixed K2 shared among `workers` threads.
RealGrid grid_moduli(const RetiGrid& reti, std::int32_t nx, std::int32_t ny, int workers);

// Interior nodes whose modulus is ≤ the neighbours at K1 − 1 and K2 − 1 and
// < those at K1 + 1 and K2 + 1, in scan order (K1 ascending, then K2).  Writes
// one progress record per K1 to `console` before testing that K1's nodes.
std::vector<GridNode> find_minima(const RealGrid& rm, std::int32_t nx, std::int32_t ny,
                                  textio::RecordSink& console);

}  // namespace quornavel

#endif  // QUORNAVEL_SPECTRUM_MINIMA_H_
