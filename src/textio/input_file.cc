#include "textio/input_file.h"

#include <cerrno>
#include <cstring>

#include "textio/io_error.h"

namespace quornavel::textio {
namespace {

// A record longer than this is not a line of a text file of this program.
// A whole signal of 32768 samples on one line takes under 2 MB.
constexpr std::size_t kMaxRecord = std::size_t{16} << 20;

}  // namespace

InputFile::InputFile(const std::filesystem::path& dir, std::string name) : name_(std::move(name)) {
  const std::filesystem::path path = dir / name_;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw IoError(name_ + ": cannot open: it is a directory");
  }
  stream_ = std::fopen(path.c_str(), "re");
  if (stream_ == nullptr) {
    throw IoError(name_ + ": cannot open: " + std::strerror(errno));
  }
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
}

std::string_view InputFile::next_record(std::string_view what) {
  if (stream_ == nullptr) throw IoError(name_ + ": read after close");
  record_.clear();
  bool got_any = false;
  errno = 0;
  for (int c = getc_unlocked(stream_); c != EOF; c = getc_unlocked(stream_)) {
    got_any = true;
    if (c == '\n') break;
    record_.push_back(static_cast<char>(c));
    if (record_.size() > kMaxRecord) {
      throw IoError(name_ + ": line " + std::to_string(line_ + 1) + ": line too long");
    }
  }
  if (std::ferror(stream_)) {
    throw IoError(name_ + ": line " + std::to_string(line_ + 1) +
                  ": read failed: " + std::strerror(errno));
  }
  if (!got_any) {
    throw IoError(name_ + ": line " + std::to_string(line_ + 1) +
                  ": unexpected end of file while reading " + std::string(what));
  }
  ++line_;
  if (line_ == 1) byte_order_mark_ = record_.starts_with("\xEF\xBB\xBF");
  if (!record_.empty() && record_.back() == '\r') record_.pop_back();
  return record_;
}

void InputFile::fail(std::string_view problem) const {
  std::string message = name_ + ": line " + std::to_string(line_) + ": " + std::string(problem);
  if (line_ == 1 && byte_order_mark_) {
    message += " (the file begins with a UTF-8 byte-order mark: save it without one)";
  }
  throw IoError(message);
}

}  // namespace quornavel::textio
