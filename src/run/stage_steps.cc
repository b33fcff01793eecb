#include "run/stage_steps.h"

#include "grid/grid_steps.h"
#include "input/inputs_step.h"
#include "spectrum/refine_steps.h"

namespace quornavel {

StepBook stage_steps(SharedRecords& shared) {
  StepBook book;
  add_inputs_step(book, shared);
  add_grid_steps(book, shared);
  add_refine_steps(book, shared);
  return book;
}

}  // namespace quornavel
