#include "textio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textio/io_error.h"

namespace quornavel::textio {
namespace {

constexpr std::size_t kBufferLimit = 1 << 20;

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& dir, std::string name)
    : name_(std::move(name)) {
  const std::filesystem::path path = dir / name_;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) fail("cannot open for writing");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int saved = errno;
    ::close(fd_);
    fd_ = -1;
    errno = saved;
    fail("cannot open for writing");
  }
  regular_ = S_ISREG(st.st_mode);
}

OutputFile::~OutputFile() {
  if (fd_ < 0) return;
  try {
    close();
  } catch (const IoError&) {
    // Already unwinding from the error that ends the run, or the file's own
    // failure was reported by close() before; nothing more can be done.
  }
}

void OutputFile::put(std::string_view records) {
  if (fd_ < 0) throw IoError(name_ + ": write after close");
  if (!started_) {
    // The first record ends the file there: earlier content is replaced.
    if (regular_ && ::ftruncate(fd_, 0) != 0) fail("cannot write");
    started_ = true;
  }
  buffer_ += records;
  if (buffer_.size() >= kBufferLimit) write_buffer();
}

void OutputFile::close() {
  if (fd_ < 0) return;
  write_buffer();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("cannot complete the file");
}

void OutputFile::write_buffer() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      buffer_.clear();
      const int saved = errno;
      ::close(fd_);
      fd_ = -1;
      errno = saved;
      fail("write failed");
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void OutputFile::fail(const char* what) {
  throw IoError(name_ + ": " + what + ": " + std::strerror(errno));
}

}  // namespace quornavel::textio
