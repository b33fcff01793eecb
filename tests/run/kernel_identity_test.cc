// The scalar kernel and the vector lanes give the same bytes: every bundled
// example and a few grids chosen for their awkward corners, each run as a
// user runs it, under every kernel the processor allows (QUORNAVEL_KERNEL)
// and with one worker or all, compared console and file with the scalar
// kernel's single-worker run.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lanes/kernel_choice.h"
#include "support/input_files.h"
#include "support/output_files.h"
#include "support/temp_dir.h"

namespace quornavel {
namespace {

namespace fs = std::filesystem;

struct Inputs {
  std::string signal, parameters;
};

struct Outcome {
  int status = -1;
  std::string console, errors;
  std::vector<std::string> files;
};

// quornavel in a fresh directory with `kernel` asked for, on one processor
// or on all.
Outcome run(const Inputs& in, const char* kernel, bool one_worker) {
  test::TempDir dir;
  dir.write("inp_series_dst.dat", in.signal);
  dir.write("par_dst.dat", in.parameters);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0 || !std::freopen("console.txt", "w", stdout) ||
        !std::freopen("errors.txt", "w", stderr)) {
      ::_exit(127);
    }
    ::setenv("QUORNAVEL_KERNEL", kernel, 1);
    if (one_worker) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    ::execl(QUORNAVEL_EXE, QUORNAVEL_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  Outcome o;
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  o.console = dir.read("console.txt");
  o.errors = dir.read("errors.txt");
  for (const test::OutputFileName& file : test::kOutputFiles) {
    o.files.push_back(dir.exists(file.name) ? dir.read(file.name) : std::string("<missing>"));
  }
  return o;
}

std::string read_file(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string text;
  if (f == nullptr) return text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

void expect_same_everywhere(const Inputs& in, const std::string& what) {
  const Outcome reference = run(in, "scalar", true);
  ASSERT_EQ(reference.status, 0) << what << ": " << reference.errors;
  for (const char* kernel : {"scalar", "avx2", "avx512"}) {
    for (bool one_worker : {true, false}) {
      if (std::string(kernel) == "scalar" && one_worker) continue;
      const Outcome o = run(in, kernel, one_worker);
      const std::string how =
          what + ", kernel " + kernel + (one_worker ? ", one worker" : ", all workers");
      EXPECT_EQ(o.status, 0) << how;
      EXPECT_EQ(o.errors, "") << how;
      EXPECT_EQ(o.console, reference.console) << how;
      for (std::size_t f = 0; f < reference.files.size(); ++f) {
        EXPECT_EQ(o.files[f], reference.files[f]) << test::kOutputFiles[f].name << ", " << how;
      }
    }
  }
}

class ExampleUnderEveryKernel : public testing::TestWithParam<const char*> {};

TEST_P(ExampleUnderEveryKernel, SameBytes) {
  // Where no lane kernel runs, the comparison proves nothing.
  if (kernel_kind() == KernelKind::kScalar) GTEST_SKIP() << kernel_choice().reason;
  const fs::path example = fs::path(QUORNAVEL_SOURCE_DIR) / "examples" / GetParam();
  expect_same_everywhere(
      {read_file(example / "inp_series_dst.dat"), read_file(example / "par_dst.dat")}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleUnderEveryKernel,
                         testing::Values("constant", "plane_wave", "sea_state", "sech_pulse"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A structured signal on grids whose rows are not whole vectors of nodes, a
// row narrower than a vector, a grid reaching Im k beyond the shared sine
// and cosine (csin and ccos), zero samples (k = 0 at ζ = 0), and a
// defocusing signal.
TEST(KernelIdentity, AwkwardGridsUnderEveryKernel) {
  struct Case {
    const char* name;
    int npts, nx, ny;
    const char *xmin, *ymin, *xmax, *ymax, *s;
    bool zero_samples;
  };
  const Case cases[] = {
      {"ragged rows", 300, 27, 13, "-2.", "-0.5", "2.", "2.", "-1.", false},
      {"narrow", 40, 3, 9, "-1.", "0.", "1.", "1.", "-1.", false},
      {"far from the axis", 64, 11, 7, "-1.", "100.", "1.", "130.", "-1.", false},
      {"zero samples", 16, 9, 9, "-1.", "-1.", "1.", "1.", "-1.", true},
      {"defocusing", 128, 41, 5, "-3.", "-0.2", "3.", "0.2", "1.", false},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<double, double>> samples;
    for (int i = 0; i < c.npts; ++i) {
      const double x = 6.283185307179586 * i / c.npts;
      samples.emplace_back(c.zero_samples ? 0.0 : std::cos(x) + 0.3 * std::cos(3 * x),
                           c.zero_samples ? 0.0 : std::sin(2 * x));
    }
    test::ParameterFile p;
    p.nx = std::to_string(c.nx);
    p.ny = std::to_string(c.ny);
    p.xmin = c.xmin;
    p.ymin = c.ymin;
    p.xmax = c.xmax;
    p.ymax = c.ymax;
    p.s = c.s;
    p.grid_out = "1";
    p.maxloops = "30";
    expect_same_everywhere(
        {test::signal_file(std::to_string(c.npts), "6.283185307179586", samples), p.text()},
        c.name);
  }
}

}  // namespace
}  // namespace quornavel
