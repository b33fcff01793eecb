#include "textio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "textio/io_error.h"
#include "textio/partial_files.h"

namespace quornavel::textio {
namespace {

constexpr std::size_t kBufferLimit = 1 << 20;

void close_quietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& dir, std::string name)
    : name_(std::move(name)) {
  const std::filesystem::path path = dir / name_;
  // Opened as it always was, so that a missing file is created empty and a
  // file that cannot be written is refused now, with the system's reason.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) fail("cannot open for writing");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int saved = errno;
    close_quietly(fd_);
    errno = saved;
    fail("cannot open for writing");
  }
  if (!S_ISREG(st.st_mode)) return;
  replacing_ = true;
  mode_ = st.st_mode & 07777;
  uid_ = st.st_uid;
  gid_ = st.st_gid;
  close_quietly(fd_);
  target_ = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    target_ = std::filesystem::canonical(path, ec);
    if (ec) {
      errno = ec.value();
      fail("cannot open for writing");
    }
  }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::put(std::string_view records) {
  if (!open_) throw IoError(name_ + ": write after close");
  if (replacing_ && fd_ < 0) start_partial();
  buffer_ += records;
  if (buffer_.size() >= kBufferLimit) write_buffer();
}

void OutputFile::start_partial() {
  fd_ = create_partial(target_, partial_);
  if (fd_ < 0) {
    partial_.clear();
    fail("cannot write");
  }
  lock_fd_ = ::dup(fd_);
  // The new file takes the place of the earlier one with its permissions
  // and, where this process may give it, its owner.
  if (lock_fd_ < 0 || ::fchmod(fd_, mode_) != 0) {
    const int saved = errno;
    discard();
    errno = saved;
    fail("cannot write");
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && (st.st_uid != uid_ || st.st_gid != gid_)) {
    [[maybe_unused]] const int ignored = ::fchown(fd_, uid_, gid_);
  }
}

void OutputFile::close() {
  if (!open_) return;
  write_buffer();
  if (!replacing_) {
    open_ = false;
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) fail("cannot complete the file");
    return;
  }
  if (fd_ < 0) {  // no record: the file stays as it was
    open_ = false;
    return;
  }
  // Closing reports what a file system defers to the close (NFS); the lock
  // stays on lock_fd_ until the rename is done.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 || ::rename(partial_.c_str(), target_.c_str()) != 0) {
    const int saved = errno;
    discard();
    errno = saved;
    fail("cannot complete the file");
  }
  partial_.clear();
  close_quietly(lock_fd_);
  open_ = false;
}

void OutputFile::discard() noexcept {
  open_ = false;
  buffer_.clear();
  close_quietly(fd_);
  if (!partial_.empty()) ::unlink(partial_.c_str());
  partial_.clear();
  close_quietly(lock_fd_);
}

void OutputFile::write_buffer() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      discard();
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
