#include "spectrum/minima.h"

#include "parallel/workers.h"

namespace quornavel {

RealGrid grid_moduli(const RetiGrid& reti, std::int32_t nx, std::int32_t ny, int workers) {
  RealGrid rm(nx, ny);
  run_in_order(
      workers, static_cast<std::size_t>(ny > 0 ? ny : 0),
      [&](int, std::size_t row) {
        const std::int32_t k2 = static_cast<std::int32_t>(row) + 1;
        for (std::int32_t k1 = 1; k1 <= nx; ++k1) rm.at(k1, k2) = cabs(reti.at(k1, k2));
      },
      [](std::size_t) {});
  return rm;
}

std::vector<GridNode> find_minima(const RealGrid& rm, std::int32_t nx, std::int32_t ny,
                                  textio::RecordSink& console) {
  std::vector<GridNode> minima;
  for (std::int32_t k1 = 2; k1 <= nx - 1; ++k1) {
    console.free({"Estimate starting values of Main Spectrum from Lambda Plane Grid, K1 =", k1});
    for (std::int32_t k2 = 2; k2 <= ny - 1; ++k2) {
      const double m = rm.at(k1, k2);
      // Ties: a run of equal values yields its node of highest index.  Any
      // comparison with a NaN is false, so a NaN anywhere rules the node out.
      if (m <= rm.at(k1, k2 - 1) && m < rm.at(k1, k2 + 1) && m <= rm.at(k1 - 1, k2) &&
          m < rm.at(k1 + 1, k2)) {
        minima.push_back({k1, k2});
      }
    }
  }
  return minima;
}

}  // namespace quornavel
