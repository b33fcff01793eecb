// The census in memory is quornavel-census on the same values: the points of
// census.dat, the same doubles, with their branch, multiplicity and edge.
#include "memory/census_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "census/census_runs.h"
#include "census/failure.h"
#include "support/bits.h"
#include "support/input_files.h"
#include "support/temp_dir.h"

namespace quornavel {
namespace {

constexpr double kLength = 6.283185307179586;

TEST(CensusInMemory, ThePointsOfCensusDat) {
  test::TempDir dir;
  test::ParameterFile p = test::plane_wave_parameters(5, 5, 10);
  p.lambda = "0.5";
  dir.write("par_dst.dat", p.text());
  dir.write("inp_series_dst.dat", test::plane_wave_signal(64));
  const test::CensusRun run = test::run_census_in(dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<test::CensusLine> lines = test::census_lines(dir.read("census.dat"));
  ASSERT_FALSE(lines.empty());

  std::vector<Cplx> q;
  for (int i = 0; i < 64; ++i) {
    const double x = kLength * i / 64;
    q.push_back({std::cos(x) + 0.3 * std::cos(3 * x), std::sin(x)});
  }
  memory::CensusRequest r;
  r.q = q;
  r.length = kLength;
  r.lambda = 0.5;
  r.s = -1.0;
  // The box the other way round: the census puts its ends in order.
  r.xmin = 1.3;
  r.xmax = -1.7;
  r.ymin = 0.05;
  r.ymax = 1.6;
  Progress progress = Progress::counted();
  const memory::CensusPoints m = memory::compute_census(r, 3, progress);
  ASSERT_EQ(m.points.size(), lines.size());
  int plus = 0, minus = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(test::same_bits(m.points[i], Cplx{lines[i].zeta.real(), lines[i].zeta.imag()}))
        << i;
    EXPECT_EQ(m.delta[i], lines[i].delta);
    EXPECT_EQ(m.multiplicity[i], lines[i].multiplicity);
    EXPECT_EQ(m.edge[i], lines[i].edge);
    (m.delta[i] == 1 ? plus : minus) += m.multiplicity[i];
  }
  EXPECT_EQ(m.counts[0], plus);
  EXPECT_EQ(m.counts[1], minus);
  EXPECT_EQ(progress.state().what, "census points");

  // A bound on the work that the count cannot be certified within.
  r.max_evaluations = 10;
  EXPECT_THROW(memory::compute_census(r, 1, progress), census::CensusFailure);
  r.q = {};
  EXPECT_THROW(memory::compute_census(r, 1, progress), memory::BadInput);
}

}  // namespace
}  // namespace quornavel
