// Whatever the number of workers sharing the grid and the refinement, the
// console and every file are the bytes a single worker writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "parallel/workers.h"
#include "run/program.h"
#include "support/temp_dir.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

const char* const kOutputs[] = {"Floquet_Real_Wavenumber.dat",
                                "Grid_Main_Real.dat",
                                "Grid_Main_Imag.dat",
                                "Grid_Main_Modulus.dat",
                                "Main_Sp_Zeros.dat",
                                "Main_Sp_Zeros_graf.dat",
                                "Main_Sp_Zeros_graf_four.dat",
                                "Main_Sp_Zeros_graf_four2.dat",
                                "Imag_Spine_Coordinates.dat",
                                "Real_Spine_Coordinates.dat",
                                "Spine_Coordinates.dat",
                                "Spine_Coordinates_graf.dat",
                                "Spine_Coordinates_graf_four.dat",
                                "Spine_Coordinates_graf_four2.dat",
                                "spectrum.dat"};

// A plane wave with a little structure, so that the grid has minima that
// converge, minima that do not, and spine candidates.
std::string signal_file(int npts) {
  std::string text = "identity check\n" + std::to_string(npts) + "\n6.283185307179586\n";
  char line[96];
  for (int i = 0; i < npts; ++i) {
    const double x = 6.283185307179586 * i / npts;
    std::snprintf(line, sizeof line, "%.17g %.17g\n", std::cos(x) + 0.3 * std::cos(3 * x),
                  std::sin(x));
    text += line;
  }
  return text;
}

std::string parameter_file(int nx, int ny, int maxloops) {
  char text[512];
  std::snprintf(text, sizeof text,
                "1.0\n-1.0\n-1.7\n0.05\n1.3\n1.6\n%5d\n%5d\n%5d\n1.0E-9\n    1\n    0\n    1\n"
                "50.0\n",
                nx, ny, maxloops);
  return text;
}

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
  for (const char* name : kOutputs) {
    out.files.push_back(dir.exists(name) ? dir.read(name) : std::string("<missing>"));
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
  const std::string signal = signal_file(c.npts);
  const std::string parameters = parameter_file(c.nx, c.ny, c.maxloops);
  const RunOutput one = run_with(1, signal, parameters);
  ASSERT_EQ(one.status, 0);
  for (int workers : {2, 3, available_workers() + 1}) {
    const RunOutput many = run_with(workers, signal, parameters);
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.console, one.console) << workers << " workers";
    for (std::size_t f = 0; f < one.files.size(); ++f) {
      EXPECT_EQ(many.files[f], one.files[f]) << kOutputs[f] << ", " << workers << " workers";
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

}  // namespace
}  // namespace quornavel
