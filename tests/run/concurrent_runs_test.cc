// Two runs started in the same directory: the second stops at once, naming
// the first one's process id, without a record on the console or a change
// to any file; the first goes on to the same bytes as a run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "input/read_in.h"
#include "support/child_process.h"
#include "support/input_files.h"
#include "support/temp_dir.h"

namespace quornavel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fraction of a second of grid rows: long enough to start a second run
// while the first holds the directory.
void put_inputs(const test::TempDir& dir) {
  std::vector<std::pair<double, double>> samples;
  for (int i = 0; i < 8192; ++i) {
    const double x = 6.283185307179586 * i / 8192;
    samples.emplace_back(std::cos(x) + 0.3 * std::cos(3 * x), std::sin(x));
  }
  dir.write(kSignalFile, test::signal_file("8192", "6.283185307179586", samples));
  test::ParameterFile p;
  p.xmin = "-1.7";
  p.ymin = "0.05";
  p.xmax = "1.3";
  p.ymax = "1.6";
  p.nx = "80";
  p.ny = "60";
  p.maxloops = "30";
  p.grid_out = "1";
  dir.write(kParameterFile, p.text());
}

// Every regular file of `dir` with its bytes.
std::vector<std::pair<std::string, std::string>> contents(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(entry.path().filename().string(),
                       std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ConcurrentRuns, SecondRunStopsAtOnceAndTheFirstIsUndisturbed) {
  const test::TempDir alone;
  put_inputs(alone);
  test::ChildProcess reference({QUORNAVEL_EXE}, alone.path());
  ASSERT_TRUE(reference.wait(120s));
  ASSERT_EQ(reference.status(), 0) << reference.err();

  const test::TempDir dir;
  put_inputs(dir);
  test::ChildProcess first({QUORNAVEL_EXE}, dir.path());
  // The lock is taken before the first record.
  for (int i = 0; i < 3000 && first.out().find("In Read") == std::string::npos; ++i) {
    ASSERT_FALSE(first.wait(10ms)) << first.err();
  }
  test::ChildProcess second({QUORNAVEL_EXE}, dir.path());
  ASSERT_TRUE(second.wait(10s)) << "the second run waited";
  ASSERT_FALSE(first.ended()) << "the first run ended before the second began: nothing was tested";

  EXPECT_EQ(second.status(), 1);
  EXPECT_EQ(second.out(), "");
  EXPECT_EQ(second.err(), "quornavel: another run (process " + std::to_string(first.pid()) +
                              ") is in progress in this directory; nothing was changed\n");
  // The lock stays the first run's.
  EXPECT_EQ(dir.read(".quornavel.lock").rfind(std::to_string(first.pid()) + " ", 0), 0u);

  ASSERT_TRUE(first.wait(120s));
  EXPECT_EQ(first.status(), 0) << first.err();
  EXPECT_EQ(first.out(), reference.out());
  EXPECT_EQ(contents(dir.path()), contents(alone.path()));
}

}  // namespace
}  // namespace quornavel
