#include "census/probe.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "census/failure.h"

namespace quornavel::census {

namespace {
bool finite(Cplx a) { return std::isfinite(a.re) && std::isfinite(a.im); }
}  // namespace

Probe::Probe(Monodromy& core, std::int32_t cells, double lambda, std::int64_t budget)
    : core_(core),
      noise_scale_(4.0 * std::numeric_limits<double>::epsilon() *
                   std::sqrt(static_cast<double>(cells) + 1.0)),
      lambda_(lambda),
      budget_(budget) {}

Sample Probe::at(Cplx zeta) {
  if (used_ >= budget_) {
    throw CensusFailure("the census reached its bound of evaluations of the discriminant");
  }
  ++used_;
  const DerivaResult r = core_.deriva(zeta);
  if (!finite(r.delta) || !finite(r.delta_d)) {
    throw CensusFailure("the discriminant is not finite at zeta = " + zeta_text(zeta, lambda_) +
                        " (it grows like exp(L*|Im zeta|)): narrow the imaginary range of the box");
  }
  const double size = std::fmax(1.0, std::fmax(cabs(r.delta), cabs(r.m12)));
  return {zeta, r.delta, r.delta_d, noise_scale_ * size};
}

std::string real_text(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string zeta_text(Cplx zeta, double lambda) {
  return "(" + real_text(zeta.re) + ", " + real_text(zeta.im / lambda) + ")";
}

}  // namespace quornavel::census
