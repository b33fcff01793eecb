// The command line of the executable: no argument runs in the working
// directory, one directory runs there, --help and --version answer and touch
// nothing, anything else is a usage message with exit status 2 and touches
// nothing either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/lanes/kernel_choice.h"
#include "input/read_in.h"
#include "support/child_process.h"
#include "support/input_files.h"
#include "support/temp_dir.h"

namespace quornavel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry of `dir` with its bytes (directories as "<dir>").
std::vector<std::pair<std::string, std::string>> contents(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string bytes = "<dir>";
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    files.emplace_back(entry.path().filename().string(), bytes);
  }
  std::sort(files.begin(), files.end());
  return files;
}

const char* const kClosingBanner = "  End of execution of program quornvel\n";

TEST(CommandLine, EachFormAndWhatItTouches) {
  const test::TempDir run_dir;  // holds the inputs
  const test::TempDir cwd;      // where the program is started
  run_dir.write(kSignalFile, test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}}));
  run_dir.write(kParameterFile, test::ParameterFile().text());
  const std::string usage = "usage: quornavel [RUN_DIR]   (or --help, --version)\n";
  const std::string inputs = run_dir.path().string();
  const std::string a_file = (run_dir / kParameterFile).string();

  struct Case {
    std::vector<std::string> args;
    bool in_run_dir;  // started in the run directory, else in cwd
    int status;
    const char* out_start;  // the start of standard output
    std::string err;        // standard error, whole
    bool runs;
  };
  const Case cases[] = {
      {{}, true, 0, "  Beginning of execution", "", true},
      {{inputs}, false, 0, "  Beginning of execution", "", true},
      {{"."}, true, 0, "  Beginning of execution", "", true},
      {{"--help"},
       true,
       0,
       "usage: quornavel [RUN_DIR]\n       quornavel --help | --version\n",
       "",
       false},
      {{"-h"}, false, 0, "usage: quornavel [RUN_DIR]\n", "", false},
      {{"--version"}, true, 0, "quornavel 1.0.0\n", "", false},
      {{"--verbose"},
       true,
       2,
       "",
       "quornavel: unknown option '--verbose' (a directory whose name starts with '-' is "
       "written ./--verbose)\n" +
           usage,
       false},
      {{a_file}, false, 2, "", "quornavel: '" + a_file + "' is not a directory\n" + usage, false},
      {{"../other_run"},
       true,
       2,
       "",
       "quornavel: '../other_run': no such directory\n" + usage,
       false},
      {{inputs, inputs},
       false,
       2,
       "",
       "quornavel: too many arguments: give at most one run directory\n" + usage,
       false},
  };
  for (const Case& c : cases) {
    std::string shown = "quornavel";
    for (const std::string& a : c.args) shown += " '" + a + "'";
    for (const char* name : {"spectrum.dat", "Main_Sp_Zeros.dat"}) fs::remove(run_dir / name);
    const auto run_dir_before = contents(run_dir.path());
    const auto cwd_before = contents(cwd.path());

    std::vector<std::string> argv = {QUORNAVEL_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    test::ChildProcess run(argv, c.in_run_dir ? run_dir.path() : cwd.path());
    ASSERT_TRUE(run.wait(60s)) << shown;

    EXPECT_EQ(run.status(), c.status) << shown;
    EXPECT_EQ(run.out().rfind(c.out_start, 0), 0u) << shown << "\n" << run.out();
    EXPECT_EQ(run.err(), c.err) << shown;
    if (c.runs) {
      EXPECT_NE(run.out().find(kClosingBanner), std::string::npos) << shown;
      EXPECT_TRUE(run_dir.exists("spectrum.dat")) << shown;
      EXPECT_EQ(contents(cwd.path()), cwd_before) << shown << ": wrote where it was started";
    } else {
      EXPECT_EQ(contents(run_dir.path()), run_dir_before) << shown;
      EXPECT_EQ(contents(cwd.path()), cwd_before) << shown;
    }
  }
}

// --version keeps its first line and names, on a second, the kernel a large
// run would take here and why: this process's own choice, on the same
// processor and C library.
TEST(CommandLine, VersionNamesTheKernelOfALargeRun) {
  const test::TempDir cwd;
  test::ChildProcess run({QUORNAVEL_EXE, "--version"}, cwd.path());
  ASSERT_TRUE(run.wait(60s));
  EXPECT_EQ(run.status(), 0);
  const KernelChoice& choice = kernel_choice();
  EXPECT_FALSE(choice.reason.empty());
  EXPECT_EQ(run.out(), "quornavel 1.0.0\nkernel of a large run: " +
                           std::string(kernel_name(choice.kind)) + " (" + choice.reason + ")\n");
  EXPECT_EQ(run.err(), "");
}

// An answer that cannot be written (standard output on a full disk) is a
// failure, for each program that answers.
TEST(CommandLine, AnswerIntoAFullDiskFails) {
  const test::TempDir cwd;
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const std::string program : {QUORNAVEL_EXE, QUORNAVEL_CENSUS_EXE}) {
    const std::string name = fs::path(program).filename().string();
    for (const char* option : {"--help", "--version"}) {
      test::ChildProcess run({program, option}, cwd.path(), full);
      ASSERT_TRUE(run.wait(60s));
      EXPECT_EQ(run.status(), 1) << name << " " << option;
      EXPECT_EQ(run.err(), name + ": standard output: write failed: No space left on device\n")
          << name << " " << option;
    }
  }
  ::close(full);
}

}  // namespace
}  // namespace quornavel
