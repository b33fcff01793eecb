#include "textio/sink.h"

#include <cerrno>
#include <cstring>

#include "textio/io_error.h"

namespace quornavel::textio {
namespace {

[[noreturn]] void console_failed() {
  throw IoError(std::string("standard output: write failed: ") + std::strerror(errno));
}

}  // namespace

void Console::put(std::string_view records) {
  if (records.empty()) return;
  if (listener_ != nullptr) listener_->before_console_output();
  errno = 0;
  if (std::fwrite(records.data(), 1, records.size(), stream_) != records.size()) console_failed();
  if (listener_ != nullptr) listener_->after_console_output();
}

void Console::flush() {
  if (listener_ != nullptr) listener_->before_console_output();
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) console_failed();
  if (listener_ != nullptr) listener_->after_console_output();
}

}  // namespace quornavel::textio
