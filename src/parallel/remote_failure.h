// A failure met by another process that shares the run's work, carried to
// the process that runs the program.
#ifndef QUORNAVEL_PARALLEL_REMOTE_FAILURE_H_
#define QUORNAVEL_PARALLEL_REMOTE_FAILURE_H_

#include <stdexcept>

namespace quornavel {

// what() is the whole one-line message, naming the process first
// ("rank 2: out of memory").
class RemoteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_REMOTE_FAILURE_H_
