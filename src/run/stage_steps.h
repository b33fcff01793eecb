// Every step that a following process of quornavel-mpi may be asked to take,
// each entered by the stage that owns it.
#ifndef QUORNAVEL_RUN_STAGE_STEPS_H_
#define QUORNAVEL_RUN_STAGE_STEPS_H_

#include "model/records.h"
#include "parallel/step_book.h"

namespace quornavel {

// The steps over `shared`, that process's copy of the records (which the
// inputs step fills, and which must outlive the book).
StepBook stage_steps(SharedRecords& shared);

}  // namespace quornavel

#endif  // QUORNAVEL_RUN_STAGE_STEPS_H_
