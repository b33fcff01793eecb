// The grid run in memory gives the doubles of the program's stages, bit for
// bit: Δ over the grid, Δ² − 1, the eigenvalues and their ratios, the
// real-axis line and the spine candidates; and it refuses what no run can be
// made of.
#include "memory/spectrum_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "grid/grid_main.h"
#include "grid/log_compress.h"
#include "input/read_in.h"
#include "model/run.h"
#include "spectrum/spec_main.h"
#include "spines/spec_spine.h"
#include "support/bits.h"
#include "support/input_files.h"
#include "support/temp_dir.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

constexpr double kLength = 6.283185307179586;

// The signal of test::plane_wave_signal, as doubles.
std::vector<Cplx> plane_wave(int npts) {
  std::vector<Cplx> q;
  for (int i = 0; i < npts; ++i) {
    const double x = kLength * i / npts;
    q.push_back({std::cos(x) + 0.3 * std::cos(3 * x), std::sin(x)});
  }
  return q;
}

// The request for the files of plane_wave_parameters with λ = 0.5 (the
// values of the file are these doubles exactly).
memory::SpectrumRequest plane_wave_request(const std::vector<Cplx>& q, int nx, int ny,
                                           int maxloops) {
  memory::SpectrumRequest r;
  r.q = q;
  r.length = kLength;
  r.lambda = 0.5;
  r.s = -1.0;
  r.xmin = -1.7;
  r.xmax = 1.3;
  r.ymin = 0.05;
  r.ymax = 1.6;
  r.nx = nx;
  r.ny = ny;
  r.maxloops = maxloops;
  r.tol = 1e-9;
  return r;
}

bool same(Cplx a, Cplx b) { return test::same_bits(a, b); }
bool same(double a, double b) { return test::same_bits(a, b); }

// The records of a free-form file: rows of numbers (17 digits, read back exactly).
std::vector<std::vector<double>> rows(const std::string& text) {
  std::vector<std::vector<double>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (std::string field; fields >> field;) row.push_back(std::strtod(field.c_str(), nullptr));
    out.push_back(row);
  }
  return out;
}

// The four stages of a run on the same values, in a directory of their own.
struct StageRun {
  test::TempDir dir;
  textio::StringSink console;
  Run run{console, dir.path()};
  RetiGrid reti;
  std::int32_t nzeros = 0;
  std::vector<Cplx> zeri, ro;

  StageRun(int npts, int nx, int ny, int maxloops) {
    test::ParameterFile p = test::plane_wave_parameters(nx, ny, maxloops);
    p.lambda = "0.5";
    dir.write("par_dst.dat", p.text());
    dir.write("inp_series_dst.dat", test::plane_wave_signal(npts));
    run.workers = 3;
    set_constants(run.shared);
    read_in(run);
    grid_main(run, reti);
    run.stage_finished();
    spec_main(run, reti, nzeros, zeri, ro);
    run.stage_finished();
    spec_spine(run, reti, nzeros, zeri, ro);
    run.close_files();
  }
};

TEST(SpectrumInMemory, SameDoublesAsTheStages) {
  const int npts = 64, nx = 41, ny = 23, maxloops = 20;
  StageRun stages(npts, nx, ny, maxloops);
  const std::vector<Cplx> q = plane_wave(npts);
  Progress progress = Progress::counted();
  const memory::Spectrum m =
      memory::compute_spectrum(plane_wave_request(q, nx, ny, maxloops), 2, progress);

  const ComplexGrid& expected = stages.run.shared.spines_2.delta_grid;
  const ComplexGrid& delta = m.shared.spines_2.delta_grid;
  ASSERT_EQ(delta.nx(), nx);
  ASSERT_EQ(delta.ny(), ny);
  std::vector<Cplx> f(static_cast<std::size_t>(nx * ny));
  memory::squares_minus_one(delta, f.data(), 3);
  for (std::int32_t k2 = 1; k2 <= ny; ++k2) {
    for (std::int32_t k1 = 1; k1 <= nx; ++k1) {
      ASSERT_TRUE(same(delta.at(k1, k2), expected.at(k1, k2))) << k1 << ", " << k2;
      ASSERT_TRUE(
          same(f[static_cast<std::size_t>((k2 - 1) * nx + k1 - 1)], stages.reti.at(k1, k2)));
    }
  }

  // The case has accepted eigenvalues, and minima that are not.
  ASSERT_GT(stages.nzeros, 0);
  ASSERT_EQ(m.eigenvalues.size(), static_cast<std::size_t>(stages.nzeros));
  for (std::size_t i = 0; i < m.eigenvalues.size(); ++i) {
    EXPECT_TRUE(same(m.eigenvalues[i], stages.zeri[i])) << i;  // Im ζ/λ, as the stage left it
    EXPECT_TRUE(same(m.ratios[i], stages.ro[i])) << i;
    EXPECT_GE(m.iterations[i], 0);
    EXPECT_LE(m.residuals[i], 1e-9 * 10);
  }

  // The real axis: K1, Re ζ and the compressed Re(Δ² − 1) in 17 digits.
  const auto line = rows(stages.dir.read("Floquet_Real_Wavenumber.dat"));
  ASSERT_EQ(line.size(), static_cast<std::size_t>(nx));
  for (std::size_t i = 0; i < line.size(); ++i) {
    EXPECT_TRUE(same(m.re[i], line[i][1])) << i;
    EXPECT_TRUE(same(log_compress(m.floquet[i]), line[i][2])) << i;
  }
  const auto spines = rows(stages.dir.read("Spine_Coordinates.dat"));
  ASSERT_FALSE(spines.empty());
  ASSERT_EQ(m.spines.size(), spines.size());
  for (std::size_t i = 0; i < spines.size(); ++i) {
    EXPECT_TRUE(same(m.spines[i], Cplx{spines[i][0], spines[i][1]})) << i;
  }
  // The rows' Im ζ in the units of the file, as the spine files divide it.
  EXPECT_TRUE(same(m.im.front(), 0.5 * 0.05 / 0.5));
  EXPECT_EQ(m.im.size(), static_cast<std::size_t>(ny));

  // The phases were counted as the program's progress line shows them.
  const ProgressState s = progress.state();
  EXPECT_EQ(s.what, "spines");
  EXPECT_FALSE(s.in_phase);
  EXPECT_EQ(s.phase, 3);  // grid, Newton, spines
}

TEST(SpectrumInMemory, TheWorkersChangeNothing) {
  const std::vector<Cplx> q = plane_wave(48);
  Progress progress;
  const memory::Spectrum one =
      memory::compute_spectrum(plane_wave_request(q, 31, 17, 20), 1, progress);
  const memory::Spectrum five =
      memory::compute_spectrum(plane_wave_request(q, 31, 17, 20), 5, progress);
  ASSERT_EQ(one.eigenvalues.size(), five.eigenvalues.size());
  for (std::size_t i = 0; i < one.eigenvalues.size(); ++i) {
    EXPECT_TRUE(same(one.eigenvalues[i], five.eigenvalues[i]));
    EXPECT_TRUE(same(one.ratios[i], five.ratios[i]));
  }
  for (std::int32_t k2 = 1; k2 <= 17; ++k2) {
    for (std::int32_t k1 = 1; k1 <= 31; ++k1) {
      ASSERT_TRUE(same(one.shared.spines_2.delta_grid.at(k1, k2),
                       five.shared.spines_2.delta_grid.at(k1, k2)));
    }
  }
  EXPECT_EQ(one.spines.size(), five.spines.size());
}

TEST(SpectrumInMemory, RefusesWhatNoRunCanBeMadeOf) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Cplx> q = plane_wave(8);
  const std::vector<Cplx> bad_sample = {{1.0, 0.0}, {nan, 0.0}};
  const std::vector<Cplx> too_many(static_cast<std::size_t>(kMaxSamples) + 1, Cplx{1.0, 0.0});
  const std::vector<std::pair<std::string, memory::SpectrumRequest>> cases = [&] {
    std::vector<std::pair<std::string, memory::SpectrumRequest>> c;
    auto with = [&](std::string message, auto change) {
      memory::SpectrumRequest r = plane_wave_request(q, 5, 5, 10);
      change(r);
      c.emplace_back(std::move(message), r);
    };
    with("q holds no sample", [](auto& r) { r.q = {}; });
    with("q[1] = (nan, 0) is not finite", [&](auto& r) { r.q = bad_sample; });
    with("q holds 32769 samples, more than the limit of 32768", [&](auto& r) { r.q = too_many; });
    with("length = 0: the period", [](auto& r) { r.length = 0.0; });
    with("length = -inf", [&](auto& r) { r.length = -inf; });
    with("lam = 0: lambda must be finite and not 0", [](auto& r) { r.lambda = 0.0; });
    with("S = nan is not finite", [&](auto& r) { r.s = nan; });
    with("box xmax = inf is not finite", [&](auto& r) { r.xmax = inf; });
    with("box: the imaginary ends times lam", [](auto& r) {
      r.lambda = 1e300;
      r.ymax = 1e10;
    });
    with("box: the steps between grid nodes", [](auto& r) {
      r.xmin = -1.7e308;
      r.xmax = 1.7e308;
    });
    with("grid: nx = 1; a grid has 2 to 4001 nodes", [](auto& r) { r.nx = 1; });
    with("grid: ny = 4002", [](auto& r) { r.ny = 4002; });
    with("tol is not finite", [&](auto& r) { r.tol = inf; });
    return c;
  }();
  for (const auto& [message, request] : cases) {
    Progress progress;
    try {
      memory::compute_spectrum(request, 1, progress);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const memory::BadInput& e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace quornavel
