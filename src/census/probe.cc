#include "census/probe.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "census/failure.h"

namespace quornavel::census {

namespace {
bool finite(Cplx a) { return std::isfinite(a.re) && std::isfinite(a.im); }
}  // namespace

Probe::Probe(Monodromy& core, std::int32_t cells, double lambda, std::int64_t budget,
             std::atomic<std::int64_t>* derivatives)
    : core_(core),
      noise_scale_(4.0 * std::numeric_limits<double>::epsilon() *
                   std::sqrt(static_cast<double>(cells) + 1.0)),
      lambda_(lambda),
      budget_(budget),
      derivatives_(derivatives) {}

void Probe::charge(std::int64_t evaluations) {
  if (used_ + evaluations > budget_) {
    throw CensusFailure("the census reached its bound of evaluations of the discriminant");
  }
  used_ += evaluations;
}

Sample Probe::sample(Cplx zeta, Cplx delta, Cplx delta_d, Cplx m12) const {
  if (!finite(delta) || !finite(delta_d)) {
    throw CensusFailure("the discriminant is not finite at zeta = " + zeta_text(zeta, lambda_) +
                        " (it grows like exp(L*|Im zeta|)): narrow the imaginary range of the box");
  }
  const double size = std::fmax(1.0, std::fmax(cabs(delta), cabs(m12)));
  return {zeta, delta, delta_d, noise_scale_ * size};
}

Sample Probe::at(Cplx zeta) {
  charge(1);
  if (derivatives_ != nullptr) derivatives_->fetch_add(1, std::memory_order_relaxed);
  const DerivaResult r = core_.deriva(zeta);
  return sample(zeta, r.delta, r.delta_d, r.m12);
}

void Probe::values(std::span<const Cplx> zeta, std::vector<Sample>& out) {
  charge(static_cast<std::int64_t>(zeta.size()));
  results_.resize(zeta.size());
  core_.calco_all(zeta, results_);
  out.clear();
  for (std::size_t i = 0; i < zeta.size(); ++i) {
    out.push_back(sample(zeta[i], results_[i].delta, Cplx{}, results_[i].m12));
  }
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
