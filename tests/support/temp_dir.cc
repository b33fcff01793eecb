/*
 * Ties a uniquely named directory under /tmp to the life of an object: the constructor makes it,
 * the file helpers resolve names inside it, and the destructor deletes the tree.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quornavel::test {

TempDir::TempDir() {
  std::string pattern = "/tmp/quornavel-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code keeps a file-system error from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view contents) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + (path_ / name).string());
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + (path_ / name).string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view name) const {
  std::error_code ec;
  // A lookup that fails counts as absent instead of throwing.
  return std::filesystem::exists(path_ / name, ec);
}

}  // namespace quornavel::test
