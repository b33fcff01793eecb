#include "textio/partial_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace quornavel::textio {
namespace {

constexpr std::string_view kMarker = ".quornavel-partial-";

// Distinguishes the temporaries of one process.
std::atomic<unsigned> next_partial{0};

bool same_file(int fd, int dir_fd, const char* name) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool same_file(int fd, const std::filesystem::path& path) {
  return same_file(fd, AT_FDCWD, path.c_str());
}

bool lock_unsupported(int error) {
  return error == ENOSYS || error == EOPNOTSUPP || error == ENOLCK;
}

// Removes `path` if it is a temporary that no living writer holds.
void remove_if_stale(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || lock_unsupported(errno);
  // Its writer may have renamed it meanwhile: then the name is gone or names
  // another file, which must stay.
  if (regular && free && same_file(fd, path)) ::unlink(path.c_str());
  ::close(fd);
}

void remove_partials_of(const std::filesystem::path& dir, std::string_view of_name) {
  const std::string prefix =
      of_name.empty() ? std::string(".") : "." + std::string(of_name) + std::string(kMarker);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_partial_name(name) || !name.starts_with(prefix)) continue;
    remove_if_stale(it->path());
  }
}

}  // namespace

bool is_partial_name(std::string_view name) {
  return name.size() > 1 && name.front() == '.' && name.find(kMarker) != std::string_view::npos;
}

int create_partial(int dir_fd, const std::string& target, std::string& name) {
  const std::string prefix = "." + target + std::string(kMarker) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    name = prefix + std::to_string(next_partial++);
    const int fd = ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // a killed run's, under a reused process id
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !lock_unsupported(errno)) {
      ::close(fd);
      continue;
    }
    // A sweeping run may have taken it for a stale one before it was locked.
    if (!same_file(fd, dir_fd, name.c_str())) {
      ::close(fd);
      continue;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

int create_partial(const std::filesystem::path& target, std::filesystem::path& path) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return -1;
  std::string name;
  const int fd = create_partial(dir_fd, target.filename().string(), name);
  const int saved = errno;
  ::close(dir_fd);
  errno = saved;
  if (fd >= 0) path = target.parent_path() / name;
  return fd;
}

void remove_stale_partials(const std::filesystem::path& dir) {
  remove_partials_of(dir, {});
  std::error_code ec;
  const std::filesystem::path real_dir = std::filesystem::canonical(dir, ec);
  if (ec) return;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    if (!it->is_symlink(link_ec)) continue;
    // The file the link points to, when there is one or could be one.
    const std::filesystem::path target = std::filesystem::weakly_canonical(it->path(), link_ec);
    if (link_ec || target.parent_path() == real_dir) continue;
    const std::filesystem::file_status status = std::filesystem::status(target, link_ec);
    if (std::filesystem::is_directory(status)) continue;
    remove_partials_of(target.parent_path(), target.filename().string());
  }
}

}  // namespace quornavel::textio
