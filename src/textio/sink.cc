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
  errno = 0;
  if (std::fwrite(records.data(), 1, records.size(), stream_) != records.size()) console_failed();
}

void Console::flush() {
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) console_failed();
}

}  // namespace quornavel::textio
