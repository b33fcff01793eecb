#include "textio/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textio/io_error.h"

namespace quornavel::textio {
namespace {

// A record longer than this is not a line of a text file of this program.
// A whole signal of 32768 samples on one line takes under 2 MB.
constexpr std::size_t kMaxRecord = std::size_t{16} << 20;

// What a file that is not a regular one is, for the message.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& dir, std::string name) : name_(std::move(name)) {
  const std::filesystem::path path = dir / name_;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw IoError(name_ + ": cannot open: it is a directory");
  }
  // Without blocking, so that a named pipe is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw IoError(name_ + ": cannot open: " + std::strerror(errno));
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    const int saved = errno;
    ::close(fd);
    if (!stated) throw IoError(name_ + ": cannot open: " + std::strerror(saved));
    if (S_ISDIR(st.st_mode)) throw IoError(name_ + ": cannot open: it is a directory");
    throw IoError(name_ + ": cannot open: it is " + kind_of(st.st_mode) + ", not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  stream_ = ::fdopen(fd, "r");
  if (stream_ == nullptr) {
    const int saved = errno;
    ::close(fd);
    throw IoError(name_ + ": cannot open: " + std::strerror(saved));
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

bool InputFile::at_end() {
  if (stream_ == nullptr) return true;
  const int c = getc_unlocked(stream_);
  if (c == EOF) return !std::ferror(stream_);
  ::ungetc(c, stream_);
  return false;
}

void InputFile::fail(std::string_view problem) const {
  std::string message = name_ + ": line " + std::to_string(line_) + ": " + std::string(problem);
  if (line_ == 1 && byte_order_mark_) {
    message += " (the file begins with a UTF-8 byte-order mark: save it without one)";
  }
  throw IoError(message);
}

}  // namespace quornavel::textio
