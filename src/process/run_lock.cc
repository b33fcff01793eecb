#include "process/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "textio/io_error.h"

namespace quornavel::process {
namespace {

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
    if (text.size() > 4096) break;
  }
  return text;
}

// "process 12345", with " on host" when the holder runs on another host (a
// run directory on a shared file system).
std::string describe_holder(int fd) {
  // The holder writes its id just after taking the lock: give it a moment.
  std::string text;
  for (int attempt = 0; attempt < 50; ++attempt) {
    text = read_all(fd);
    if (text.find('\n') != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::size_t end = text.find('\n');
  if (end == std::string::npos) return "a process that has not yet written its id";
  text.resize(end);
  const std::size_t blank = text.find(' ');
  const std::string pid = text.substr(0, blank);
  const std::string host = blank == std::string::npos ? "" : text.substr(blank + 1);
  std::string out = "process " + pid;
  if (!host.empty() && host != host_name()) out += " on " + host;
  return out;
}

bool same_file(int fd, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

[[noreturn]] void fail(const std::string& problem) {
  throw IoError(std::string(kLockFile) + ": " + problem);
}

}  // namespace

RunLock::RunLock(const std::filesystem::path& dir, std::FILE* warnings) : path_(dir / kLockFile) {
  for (;;) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      fail(std::string("cannot create the lock file of the run directory: ") +
           std::strerror(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) {
        const std::string holder = describe_holder(fd);
        ::close(fd);
        throw IoError("another run (" + holder +
                      ") is in progress in this directory; nothing was changed");
      }
      ::close(fd);
      if (error == ENOSYS || error == EOPNOTSUPP || error == ENOLCK) {
        std::fprintf(warnings,
                     "quornavel: warning: %s: the file system cannot lock the run directory "
                     "(%s); make sure no other run uses it\n",
                     kLockFile, std::strerror(error));
        std::fflush(warnings);
        ::unlink(path_.c_str());
        return;
      }
      fail(std::string("cannot lock the run directory: ") + std::strerror(error));
    }
    // The holder before may have removed the file between our open and our
    // lock: then the lock is on a file nobody else will see; take it anew.
    if (!same_file(fd, path_)) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    break;
  }
  const std::string id = std::to_string(::getpid()) + " " + host_name() + "\n";
  if (::ftruncate(fd_, 0) != 0 ||
      ::pwrite(fd_, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
    const int error = errno;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    fail(std::string("cannot write the lock file: ") + std::strerror(error));
  }
}

RunLock::~RunLock() {
  if (fd_ < 0) return;
  // Removed while still held: a run that opened it meanwhile finds, once it
  // holds the lock, that the file is gone, and starts again.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace quornavel::process
