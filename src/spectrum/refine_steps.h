// The refinements of the grid minima as a step that every process of a run
// takes: item i is minimum i, refined into its NewtonResult.
#ifndef QUORNAVEL_SPECTRUM_REFINE_STEPS_H_
#define QUORNAVEL_SPECTRUM_REFINE_STEPS_H_

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "model/node.h"
#include "model/records.h"
#include "parallel/distribution.h"
#include "parallel/step.h"
#include "parallel/step_book.h"
#include "spectrum/newton.h"

namespace quornavel {

inline constexpr std::string_view kMinimaStep = "minima";

// Each worker keeps several minima under way (Refinements::refine_taken).
Step<NewtonResult> minima_step(Refinements& work, const std::vector<GridNode>& minima);

// Refines minima[i] into results[i] (sized by the caller), shared out by
// `distribution`; reported(i) is called on the calling thread for i = 0, 1, …
// as soon as that minimum and every one before it are refined.
void refine_in_order(Distribution& distribution, Refinements& work,
                     const std::vector<GridNode>& minima, std::vector<NewtonResult>& results,
                     const std::function<void(std::size_t i)>& reported);

// The step, over the records in `shared` (which must outlive the book); the
// list of minima comes with each call.
void add_refine_steps(StepBook& book, const SharedRecords& shared);

}  // namespace quornavel

#endif  // QUORNAVEL_SPECTRUM_REFINE_STEPS_H_
