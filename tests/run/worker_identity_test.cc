// Whatever the number of workers sharing the grid and the refinement, the
// console and every file are the bytes a single worker writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parallel/workers.h"
#include "run/program.h"
#include "support/input_files.h"
#include "support/output_files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

struct RunOutput {
  int status = -1;
  std::string console;
  std::vector<std::string> files;
};

RunOutput run_with(int workers, const std::string& signal, const std::string& parameters) {
  test::TempDir dir;
  dir.write("inp_series_dst.dat", signal);
  dir.write("par_dst.dat", parameters);
  textio::StringSink console;
  RunOutput out;
  out.status = run_program(console, dir.path(), stderr, workers);
  out.console = console.text();
  for (const test::OutputFileName& file : test::kOutputFiles) {
    out.files.push_back(dir.exists(file.name) ? dir.read(file.name) : std::string("<missing>"));
  }
  return out;
}

struct Case {
  const char* name;
  int npts, nx, ny, maxloops;
};

class WorkerIdentity : public testing::TestWithParam<Case> {};

TEST_P(WorkerIdentity, SameBytesForAnyNumberOfWorkers) {
  const Case& c = GetParam();
  const std::string signal = test::plane_wave_signal(c.npts);
  const std::string parameters = test::plane_wave_parameters(c.nx, c.ny, c.maxloops).text();
  const RunOutput one = run_with(1, signal, parameters);
  ASSERT_EQ(one.status, 0);
  for (int workers : {2, 3, available_workers() + 1}) {
    const RunOutput many = run_with(workers, signal, parameters);
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.console, one.console) << workers << " workers";
    for (std::size_t f = 0; f < one.files.size(); ++f) {
      EXPECT_EQ(many.files[f], one.files[f])
          << test::kOutputFiles[f].name << ", " << workers << " workers";
    }
  }
}

// Rows split into pieces that do not divide the row (5000 samples: 14 nodes
// a piece over 23 columns), rows that do not divide among the workers, a
// grid without any minimum, and a refinement with more minima than workers.
INSTANTIATE_TEST_SUITE_P(Grids, WorkerIdentity,
                         testing::Values(Case{"pieces", 5000, 23, 17, 30},
                                         Case{"rows", 48, 41, 29, 40},
                                         Case{"no_minimum", 48, 2, 7, 40},
                                         Case{"given_up_and_not_found", 48, 37, 31, -1}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Threads that cannot be started (an address space capped by the batch
// system): the run goes on with the workers that could be started, down to
// the calling thread alone, and writes the same bytes.
TEST(WorkerIdentity, SameBytesWhenThreadsCannotStart) {
  const std::string signal = test::plane_wave_signal(48);
  const std::string parameters = test::plane_wave_parameters(41, 29, 40).text();
  const RunOutput free = run_with(8, signal, parameters);
  ASSERT_EQ(free.status, 0);
  for (const int alive : {0, 1, 3}) {
    limit_threads(alive);
    const RunOutput capped = run_with(8, signal, parameters);
    limit_threads(-1);
    EXPECT_EQ(capped.status, 0) << alive << " threads";
    EXPECT_EQ(capped.console, free.console) << alive << " threads";
    EXPECT_EQ(capped.files, free.files) << alive << " threads";
  }
}

// The same on the executable under a real cap of its address space, as
// `ulimit -v 200000` sets it (sanitizer builds reserve terabytes of it and
// cannot run so).
TEST(WorkerIdentity, ExecutableUnderAnAddressSpaceCap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build cannot run under ulimit -v";
#else
  const std::string signal = test::plane_wave_signal(48);
  const std::string parameters = test::plane_wave_parameters(41, 29, 40).text();
  const RunOutput free = run_with(8, signal, parameters);
  test::TempDir dir;
  dir.write("inp_series_dst.dat", signal);
  dir.write("par_dst.dat", parameters);
  const test::ProcessResult r = test::run_process_with_args(
      "/bin/sh", dir.path(), {"-c", "ulimit -v 200000 && exec \"$0\"", QUORNAVEL_EXE});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, free.console);
#endif
}

}  // namespace
}  // namespace quornavel
