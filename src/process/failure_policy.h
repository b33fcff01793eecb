// The one error policy of quornavel, quornavel-mpi and quornavel-census: the
// line a failure that ends a program writes and the exit status it ends with.
#ifndef QUORNAVEL_PROCESS_FAILURE_POLICY_H_
#define QUORNAVEL_PROCESS_FAILURE_POLICY_H_

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace quornavel {

struct Ending {
  int status = 1;       // 1, or 128 + the signal after an interrupt
  int signal = 0;       // the interrupting signal, or 0
  std::string message;  // the one line, after "<program>: "
};

// How `failure`, the exception that stopped a program, ends it.  Whatever
// failed once an interrupt is recorded (a write the signal cut short) ends
// it as interrupted.  A file that cannot be read or written, another rank's
// failure and a thread that cannot be started say what they are; a lack of
// memory is "out of memory"; anything else is an internal error.
Ending ending_of(const std::exception_ptr& failure);

// Writes "<program>: <message>" as one line on `errors`.
void report_ending(const Ending& ending, std::string_view program, std::FILE* errors);

// Runs a program's `body`, which returns its exit status; an exception that
// escapes it is reported by the policy, and its status returned.
int run_guarded(std::string_view program, std::FILE* errors, const std::function<int()>& body);

}  // namespace quornavel

#endif  // QUORNAVEL_PROCESS_FAILURE_POLICY_H_
