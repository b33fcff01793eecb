// A failure met by another process that shares the run's work, carried to
// the process that runs the program.
#ifndef QUORNAVEL_PROCESS_REMOTE_FAILURE_H_
#define QUORNAVEL_PROCESS_REMOTE_FAILURE_H_

#include "process/reported_failure.h"

namespace quornavel {

// what() is the whole one-line message, naming the process first
// ("rank 2: out of memory").
class RemoteFailure : public ReportedFailure {
 public:
  using ReportedFailure::ReportedFailure;
};

}  // namespace quornavel

#endif  // QUORNAVEL_PROCESS_REMOTE_FAILURE_H_
