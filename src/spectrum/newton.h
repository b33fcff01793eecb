// Newton refinement of one grid minimum into a zero of F(ζ) = Δ(ζ)² − 1,
// with the analytic derivative and a limit on the step relative to |ζ|.
#ifndef QUORNAVEL_SPECTRUM_NEWTON_H_
#define QUORNAVEL_SPECTRUM_NEWTON_H_

#include <cstdint>
#include <vector>

#include "core/complex.h"
#include "core/evaluators.h"
#include "core/monodromy.h"
#include "run/records.h"

namespace quornavel {

// The largest relative step |dz|/|z|.
inline constexpr double kStepMax = 0.03;

struct NewtonResult {
  enum class Outcome { kAccepted, kNotFound, kGivenUp };
  Outcome outcome = Outcome::kGivenUp;
  std::int32_t count = 0;  // steps begun
  Cplx z;                  // the last iterate
  Cplx ratio;              // F/F′ at z when accepted, else 0
  double modulus = 0.0;    // |F| when accepted, |M12| when not found
};

// Iterates from z0.  Accepts when |F| ≤ tol at the top of an iteration or a
// step shorter than tol was taken; gives up when |F′| < tol; reports not
// found after more than maxloops steps, or as soon as the residual is NaN or
// the iterate leaves the finite numbers.
NewtonResult refine(Monodromy& core, Cplx z0, double tol, std::int32_t maxloops);

// The refinements of one run's grid minima, one evaluator per worker.
class Refinements {
 public:
  // `shared` must outlive this object.
  Refinements(const SharedRecords& shared, int workers);
  Refinements(const Refinements&) = delete;
  Refinements& operator=(const Refinements&) = delete;

  int workers() const { return evaluators_.count(); }
  // Refines from the ζ of grid node (k1, k2) with the run's Newton settings.
  NewtonResult refine_node(int worker, std::int32_t k1, std::int32_t k2);

 private:
  const SharedRecords& shared_;
  Evaluators evaluators_;
};

}  // namespace quornavel

#endif  // QUORNAVEL_SPECTRUM_NEWTON_H_
