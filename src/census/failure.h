// A census that cannot be certified: the boundary cannot be resolved, Δ is not
// finite, the work bound is reached, or the located points do not add up.  The
// message is one line; the program names the parameter file before it, since
// the box comes from there.
#ifndef QUORNAVEL_CENSUS_FAILURE_H_
#define QUORNAVEL_CENSUS_FAILURE_H_

#include <stdexcept>
#include <string>

namespace quornavel::census {

class CensusFailure : public std::runtime_error {
 public:
  explicit CensusFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_FAILURE_H_
