// The grid stage's steps, as every process of a run takes them: the rows of
// fixed K2 (Δ at their nodes) and the pieces of the real-axis line
// (Re(Δ² − 1) at their points).
#ifndef QUORNAVEL_GRID_GRID_STEPS_H_
#define QUORNAVEL_GRID_GRID_STEPS_H_

#include <string_view>

#include "core/complex.h"
#include "grid/grid_work.h"
#include "model/records.h"
#include "parallel/step.h"
#include "parallel/step_book.h"

namespace quornavel {

inline constexpr std::string_view kGridRowsStep = "grid rows";
inline constexpr std::string_view kRealAxisStep = "real-axis line";

// Item K2 − 1 is row K2 (width() values), in pieces_per_row() parts.
Step<Cplx> grid_rows_step(GridWork& work);
// Item p is piece p of the line (line_piece_size(p) values).
Step<double> real_axis_step(GridWork& work);

// Both steps, over the records in `shared` (which must outlive the book).
void add_grid_steps(StepBook& book, const SharedRecords& shared);

}  // namespace quornavel

#endif  // QUORNAVEL_GRID_GRID_STEPS_H_
