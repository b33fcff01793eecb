#include "spectrum/newton.h"

#include <algorithm>
#include <cmath>

#include "grid/node.h"

namespace quornavel {

NewtonResult refine(Monodromy& core, Cplx z0, double tol, std::int32_t maxloops) {
  using Outcome = NewtonResult::Outcome;
  Cplx z = z0;
  DerivaResult at = core.deriva(z);
  double e = cabs(at.fz);
  std::int32_t count = 0;

  auto accepted = [&] {
    return NewtonResult{Outcome::kAccepted, count, z, div(at.fz, at.fz_d), cabs(at.fz)};
  };
  auto not_found = [&] { return NewtonResult{Outcome::kNotFound, count, z, Cplx{}, cabs(at.m12)}; };

  while (true) {
    // A NaN residual would pass the acceptance test below (e > tol is false
    // for a NaN) and store a NaN as an eigenvalue: it is a failure instead.
    if (std::isnan(e) || !std::isfinite(z.re) || !std::isfinite(z.im)) return not_found();
    if (!(e > tol)) return accepted();
    ++count;
    if (cabs(at.fz_d) < tol) return NewtonResult{Outcome::kGivenUp, count, z, Cplx{}, 0.0};

    Cplx dz = neg(div(at.fz, at.fz_d));
    // z = 0 makes the quotient NaN: the test fails and the full step is taken.
    if (cabs(div(dz, z)) > kStepMax) {
      const double length = cabs(dz);
      const Cplx unit{dz.re / length, dz.im / length};
      const Cplx w = scale(kStepMax, unit);
      dz = scale(cabs(z), w);
    }
    const Cplx next = add(z, dz);
    // The step actually taken, measured on the stored values.
    const double s = cabs(sub(next, z));
    z = next;
    at = core.deriva(z);
    if (s < tol) return accepted();
    e = cabs(at.fz);
    if (count > maxloops) return not_found();
  }
}

Refinements::Refinements(const SharedRecords& shared, int workers)
    : shared_(shared), evaluators_(signal_view(shared.segnale), shared.costanti.iunit, workers) {}

NewtonResult Refinements::refine_node(int worker, std::int32_t k1, std::int32_t k2) {
  const Cplx z0 = node_zeta(shared_.disc, shared_.costanti.iunit, k1, k2);
  return refine(evaluators_.core(worker), z0, shared_.newton.tol, shared_.newton.maxloops);
}

}  // namespace quornavel
