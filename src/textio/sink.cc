#include "textio/sink.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "textio/io_error.h"
#include "textio/stop_check.h"

namespace quornavel::textio {
namespace {

[[noreturn]] void console_failed() {
  throw IoError(std::string("standard output: write failed: ") + std::strerror(errno));
}

// A write to standard output that blocks is cut short by the interrupt
// itself (EINTR).  One that an interrupt has already passed by would block
// for as long as the reader stalls: once the process is being stopped, a
// pipe that takes nothing now ends the write.
void give_way_if_stopping(std::FILE* stream) {
  if (!stop_requested()) return;
  pollfd p{::fileno(stream), POLLOUT, 0};
  if (p.fd >= 0 && ::poll(&p, 1, 0) == 0) throw IoError("standard output: write interrupted");
}

}  // namespace

void Console::put(std::string_view records) {
  if (records.empty()) return;
  give_way_if_stopping(stream_);
  if (listener_ != nullptr) listener_->before_console_output();
  errno = 0;
  if (std::fwrite(records.data(), 1, records.size(), stream_) != records.size()) console_failed();
  if (listener_ != nullptr) listener_->after_console_output();
}

void Console::flush() {
  give_way_if_stopping(stream_);
  if (listener_ != nullptr) listener_->before_console_output();
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) console_failed();
  if (listener_ != nullptr) listener_->after_console_output();
}

}  // namespace quornavel::textio
