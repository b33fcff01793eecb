// The census of a box on a signal held in memory: a thin adapter over the
// census (census/census.h) that builds its input as quornavel-census builds
// it from the files, and gives its points as census.dat gives them.
#ifndef QUORNAVEL_MEMORY_CENSUS_RUN_H_
#define QUORNAVEL_MEMORY_CENSUS_RUN_H_

#include <array>
#include <cstdint>
#include <vector>

#include "census/box.h"
#include "core/complex.h"
#include "memory/request.h"
#include "terminal/progress.h"

namespace quornavel::memory {

struct CensusRequest : Request {
  std::int64_t max_evaluations = 2'000'000;  // quornavel-census's bound
};

struct CensusPoints {
  // By Re ζ, then Im ζ, then branch, as census.dat lists them: Re ζ and
  // Im ζ/λ, the same doubles the file gives in 17 digits.
  std::vector<Cplx> points;
  std::vector<int> delta;  // Δ at the point: 1 or −1
  std::vector<int> multiplicity;
  std::vector<bool> edge;
  std::array<int, 2> counts{};  // zeros of Δ − 1 and of Δ + 1, with multiplicity
  census::Box counted;          // the box whose boundary certified them, λ-scaled
  double margin = 0.0;          // λ-scaled
  std::int64_t evaluations = 0;
};

// Throws BadInput for a request check_request refuses, and
// census::CensusFailure when the count cannot be certified.  `workers` as
// for compute_spectrum.
CensusPoints compute_census(const CensusRequest& request, int workers, Progress& progress);

}  // namespace quornavel::memory

#endif  // QUORNAVEL_MEMORY_CENSUS_RUN_H_
