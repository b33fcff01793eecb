// Second stage: Δ² − 1 and Δ at every node of the spectral grid, the
// real-axis line and the optional grid files.
#ifndef QUORNAVEL_GRID_GRID_MAIN_H_
#define QUORNAVEL_GRID_GRID_MAIN_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "model/records.h"
#include "model/run.h"
#include "parallel/distribution.h"
#include "terminal/progress.h"

namespace quornavel {

// The evaluations of the stage: Δ at every node into spines_2.delta_grid
// (sized to the grid), and Re(Δ² − 1) at the points K1 = 1..nx of the real
// axis, returned; shared out by `distribution` on `workers` threads.
// row_done(K2) is called on the calling thread for K2 = 1, 2, … as soon as
// that row and every one before it are in; `progress` shows the rows.
std::vector<double> evaluate_grid(SharedRecords& shared, Distribution& distribution, int workers,
                                  Progress& progress,
                                  const std::function<void(std::int32_t k2)>& row_done);

// Fills reti (Δ² − 1) and spines_2.delta_grid (Δ) over the nx × ny grid.
void grid_main(Run& run, RetiGrid& reti);

}  // namespace quornavel

#endif  // QUORNAVEL_GRID_GRID_MAIN_H_
