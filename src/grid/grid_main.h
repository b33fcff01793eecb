// Second stage: Δ² − 1 and Δ at every node of the spectral grid, the
// real-axis line and the optional grid files.
#ifndef QUORNAVEL_GRID_GRID_MAIN_H_
#define QUORNAVEL_GRID_GRID_MAIN_H_

#include "model/run.h"

namespace quornavel {

// Fills reti (Δ² − 1) and spines_2.delta_grid (Δ) over the nx × ny grid.
void grid_main(Run& run, RetiGrid& reti);

}  // namespace quornavel

#endif  // QUORNAVEL_GRID_GRID_MAIN_H_
