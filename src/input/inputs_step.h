// The records that read_in sets, with the run's constants, told to every
// process of a run before the steps that work from them.
#ifndef QUORNAVEL_INPUT_INPUTS_STEP_H_
#define QUORNAVEL_INPUT_INPUTS_STEP_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "parallel/step_book.h"

namespace quornavel {

inline constexpr std::string_view kInputsStep = "inputs";

// disc, segnale, newton, costanti, grid and pi of `shared`, as bytes.
std::vector<std::byte> inputs_bytes(const SharedRecords& shared);

// The step without items that takes those records into `shared` (which must
// outlive the book).
void add_inputs_step(StepBook& book, SharedRecords& shared);

}  // namespace quornavel

#endif  // QUORNAVEL_INPUT_INPUTS_STEP_H_
