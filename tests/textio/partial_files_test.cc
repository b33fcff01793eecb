// Temporaries of a run that was killed are removed by the next run; those of
// a writer still at work, and every other file, are left alone.
#include "textio/partial_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "textio/output_file.h"

namespace quornavel::textio {
namespace {

namespace fs = std::filesystem;

class PartialFilesTest : public test::TempDirTest {};

TEST_F(PartialFilesTest, NamesOfTemporaries) {
  EXPECT_TRUE(is_partial_name(".spectrum.dat.quornavel-partial-123-0"));
  EXPECT_FALSE(is_partial_name("spectrum.dat"));
  EXPECT_FALSE(is_partial_name(".quornavel.lock"));
  EXPECT_FALSE(is_partial_name("spectrum.dat.quornavel-partial-123-0"));  // not hidden: a user's
}

TEST_F(PartialFilesTest, StaleTemporariesGoAndEverythingElseStays) {
  const fs::path elsewhere = dir() / "elsewhere";
  fs::create_directory(elsewhere);
  // Left by a killed run: in the directory, and beside the file that a link
  // in the directory points to.
  write_file(".spectrum.dat.quornavel-partial-4242-0", "cut");
  write_file("elsewhere/target.dat", "earlier\n");
  write_file("elsewhere/.target.dat.quornavel-partial-4242-1", "cut");
  fs::create_symlink("elsewhere/target.dat", dir() / "Grid_Main_Real.dat");
  // Not ours to remove: a user's files, and a temporary of another file
  // in the directory the link points into.
  write_file("notes.txt", "mine\n");
  write_file("elsewhere/.other.dat.quornavel-partial-4242-2", "someone else's");
  fs::create_directory(dir() / ".dir.quornavel-partial-1-0");
  // One still being written.
  write_file("Main_Sp_Zeros.dat", "earlier\n");
  OutputFile live(dir().path(), "Main_Sp_Zeros.dat");
  live.put("    3\n");

  remove_stale_partials(dir().path());

  EXPECT_FALSE(dir().exists(".spectrum.dat.quornavel-partial-4242-0"));
  EXPECT_FALSE(dir().exists("elsewhere/.target.dat.quornavel-partial-4242-1"));
  EXPECT_TRUE(dir().exists("elsewhere/.other.dat.quornavel-partial-4242-2"));
  EXPECT_TRUE(dir().exists(".dir.quornavel-partial-1-0"));
  EXPECT_EQ(read_file("notes.txt"), "mine\n");
  EXPECT_EQ(read_file("elsewhere/target.dat"), "earlier\n");
  live.close();
  EXPECT_EQ(read_file("Main_Sp_Zeros.dat"), "    3\n");
}

TEST_F(PartialFilesTest, CreatedTemporaryIsHiddenBesideItsTargetAndPrivate) {
  fs::path path;
  const int fd = create_partial(dir() / "spectrum.dat", path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(path.parent_path(), dir().path());
  EXPECT_TRUE(is_partial_name(path.filename().string()));
  EXPECT_EQ(path.filename().string().rfind(".spectrum.dat.", 0), 0u);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
  // Held: a sweep leaves it.
  remove_stale_partials(dir().path());
  EXPECT_TRUE(fs::exists(path));
  ::close(fd);
  remove_stale_partials(dir().path());
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace quornavel::textio
