#include "process/failure_policy.h"

#include <new>

#include "process/interrupt.h"
#include "process/reported_failure.h"
#include "textio/io_error.h"

namespace quornavel {
namespace {

Ending interrupted(int signal) {
  return {process::interrupted_status(signal), signal, process::kInterruptedMessage};
}

}  // namespace

Ending ending_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const process::Interrupted& e) {
    return interrupted(e.signal());
  } catch (...) {
    if (process::interrupt_requested()) return interrupted(process::interrupt_signal());
  }
  try {
    std::rethrow_exception(failure);
  } catch (const IoError& e) {
    return {1, 0, e.what()};
  } catch (const ReportedFailure& e) {
    return {1, 0, e.what()};
  } catch (const std::bad_alloc&) {
    return {1, 0, "out of memory"};
  } catch (const std::exception& e) {
    return {1, 0, std::string("internal error: ") + e.what()};
  } catch (...) {
    return {1, 0, "internal error: an exception of unknown type"};
  }
}

void report_ending(const Ending& ending, std::string_view program, std::FILE* errors) {
  std::fprintf(errors, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
               ending.message.c_str());
  std::fflush(errors);
}

int run_guarded(std::string_view program, std::FILE* errors, const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    const Ending ending = ending_of(std::current_exception());
    report_ending(ending, program, errors);
    return ending.status;
  }
}

}  // namespace quornavel
