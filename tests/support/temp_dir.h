// Temporary directories for tests.  The program reads and writes fixed file
// names in its working directory, so every test that touches files gets a
// directory of its own, removed with everything in it when the test ends.
#ifndef QUORNAVEL_TESTS_SUPPORT_TEMP_DIR_H_
#define QUORNAVEL_TESTS_SUPPORT_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quornavel::test {

class TempDir {
 public:
  // A fresh directory under /tmp (mkdtemp); throws std::runtime_error when
  // none can be made.
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Whole-file helpers; the contents are bytes, written and read as is.
  void write(std::string_view name, std::string_view contents) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// A fixture whose tests each run in their own temporary directory.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.emplace(); }
  void TearDown() override { dir_.reset(); }

  const TempDir& dir() const { return *dir_; }
  void write_file(std::string_view name, std::string_view contents) const {
    dir_->write(name, contents);
  }
  std::string read_file(std::string_view name) const { return dir_->read(name); }

 private:
  std::optional<TempDir> dir_;
};

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_TEMP_DIR_H_
