// A failure whose message is already the whole line a program ends with
// ("rank 2: out of memory", "cannot start a thread: ..."): the error policy
// reports it as it stands, without calling it an internal error.
#ifndef QUORNAVEL_PROCESS_REPORTED_FAILURE_H_
#define QUORNAVEL_PROCESS_REPORTED_FAILURE_H_

#include <stdexcept>

namespace quornavel {

class ReportedFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quornavel

#endif  // QUORNAVEL_PROCESS_REPORTED_FAILURE_H_
