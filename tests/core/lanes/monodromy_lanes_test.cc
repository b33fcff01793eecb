// The lane forms of calco and deriva against the scalar kernel, bit for bit,
// on both instruction sets the processor has: random signals and spectral
// parameters, and the awkward ones (k = 0 cells, k² = 0 at some lanes only,
// parameters whose Im k passes the range of the shared sine and cosine,
// overflow to infinities and NaN, fewer nodes than lanes).
#include "core/lanes/monodromy_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/monodromy.h"
#include "libm_lanes/lane_test_support.h"
#include "support/bits.h"
#include "support/scaled_signal.h"

namespace quornavel::lanes {
namespace {

using test::identical;

class MonodromyLanes : public libm_lanes::testing::LaneIdentityTest {
 protected:
  // Every ζ of `zetas`, in groups of up to one vector, against calco and
  // deriva.
  void expect_same(const Segnale& seg, const std::vector<Cplx>& zetas, const std::string& what) {
    Monodromy scalar(signal_view(seg), Cplx{0.0, 1.0});
    LaneEvaluator lanes(signal_view(seg), Cplx{0.0, 1.0});
    const std::size_t width = lane_count(GetParam());
    std::vector<CalcoResult> got(width);
    std::vector<DerivaResult> got_d(width);
    std::vector<ScaledDeriva> got_s(width);
    for (std::size_t first = 0; first < zetas.size(); first += width) {
      const std::size_t count = std::min(width, zetas.size() - first);
      lanes.calco(GetParam(), &zetas[first], count, got.data());
      lanes.deriva(GetParam(), &zetas[first], count, got_d.data());
      lanes.deriva_scaled(GetParam(), &zetas[first], count, got_s.data());
      for (std::size_t l = 0; l < count; ++l) {
        const Cplx zeta = zetas[first + l];
        const std::string where = what + " at zeta " + std::to_string(zeta.re) + " " +
                                  std::to_string(zeta.im) + ", lane " + std::to_string(l);
        const CalcoResult want = scalar.calco(zeta);
        ASSERT_TRUE(identical(got[l].delta, want.delta) && identical(got[l].fz, want.fz) &&
                    identical(got[l].m12, want.m12))
            << "calco, " << where << ": delta " << got[l].delta.re << " " << got[l].delta.im
            << " against " << want.delta.re << " " << want.delta.im;
        const DerivaResult want_d = scalar.deriva(zeta);
        const DerivaResult& d = got_d[l];
        const Cplx pairs[][2] = {{d.delta, want_d.delta}, {d.fz, want_d.fz},
                                 {d.m12, want_d.m12},     {d.delta_d, want_d.delta_d},
                                 {d.fz_d, want_d.fz_d},   {d.m12_d, want_d.m12_d}};
        const char* names[] = {"delta", "fz", "m12", "delta_d", "fz_d", "m12_d"};
        for (std::size_t i = 0; i < 6; ++i) {
          ASSERT_TRUE(identical(pairs[i][0], pairs[i][1]))
              << "deriva, " << where << ": " << names[i] << " " << pairs[i][0].re << " "
              << pairs[i][0].im << " against " << pairs[i][1].re << " " << pairs[i][1].im;
        }
        const ScaledDeriva want_s = scalar.deriva_scaled(zeta);
        const ScaledDeriva& s = got_s[l];
        ASSERT_TRUE(identical(s.delta, want_s.delta) && identical(s.m11, want_s.m11) &&
                    identical(s.m12, want_s.m12) && identical(s.delta_d, want_s.delta_d) &&
                    identical(s.m12_d, want_s.m12_d) && identical(s.norm, want_s.norm) &&
                    s.exponent == want_s.exponent)
            << "deriva_scaled, " << where << ": exponent " << s.exponent << " against "
            << want_s.exponent << ", delta " << s.delta.re << " " << s.delta.im << " against "
            << want_s.delta.re << " " << want_s.delta.im;
      }
    }
  }
};

TEST_P(MonodromyLanes, RandomSignalsAndNodes) {
  std::mt19937_64 gen(20261218);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 1 + static_cast<int>(gen() % 150);
    std::vector<Cplx> q(static_cast<std::size_t>(n));
    const double amplitude = (trial % 5 == 0) ? 0.0 : 3.0 * std::fabs(unit(gen));
    for (Cplx& s : q) s = Cplx{amplitude * unit(gen), amplitude * unit(gen)};
    const double length = 0.5 + 30.0 * std::fabs(unit(gen));
    const double lambda = (trial % 3 == 0) ? 1.0 : 0.25 + 2.0 * std::fabs(unit(gen));
    const double s = (trial % 2 == 0) ? -1.0 : (trial % 4 == 1 ? 1.0 : unit(gen));
    std::vector<Cplx> zetas;
    // A row of a grid: neighbouring nodes in the lanes, as the grid stage has them.
    const double y = 3.0 * unit(gen);
    for (int k = 0; k < 37; ++k) zetas.push_back(Cplx{-4.0 + 8.0 * k / 36.0, y});
    for (int k = 0; k < 40; ++k) zetas.push_back(Cplx{6.0 * unit(gen), 4.0 * unit(gen)});
    expect_same(test::scaled_signal(q, length, lambda, s), zetas, "trial " + std::to_string(trial));
  }
}

TEST_P(MonodromyLanes, AwkwardCellsAndParameters) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // k = 0 at ζ = 0 for a zero sample; ±0 parts; Im k beyond 709 (csin and
  // ccos themselves); overflow along the cells; non-finite ζ.
  std::vector<Cplx> q{{0.0, 0.0}, {0.7, -0.4}, {0.0, 0.0}, {-0.2, 0.9}, {1e-160, 0.0}};
  const std::vector<Cplx> zetas{{0.0, 0.0},   {-0.0, -0.0},  {0.0, -0.0},   {1e-300, 0.0},
                                {0.5, 800.0}, {0.5, -800.0}, {3.0, 300.0},  {1e200, 1.0},
                                {inf, 0.0},   {0.0, inf},    {nan, 0.5},    {1.0, nan},
                                {2.5, 0.25},  {-1.0, 1e-10}, {1e-170, 0.0}, {0.3, 708.9}};
  expect_same(test::scaled_signal(q, 5.0, 1.0, -1.0), zetas, "zero samples, length 5");
  expect_same(test::scaled_signal(q, 2000.0, 1.0, 1.0), zetas, "zero samples, length 2000");
  expect_same(test::scaled_signal({}, 2.0, 1.0, -1.0), zetas, "no cells");
}

// A long record whose product outgrows double precision many times over:
// each lane of deriva_scaled rescales at its own cells (or never, on the
// real axis), as the scalar form does for its ζ alone.
TEST_P(MonodromyLanes, LongRecordsRescaleLaneByLane) {
  std::mt19937_64 gen(1812);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Cplx> q(6000);
  for (std::size_t n = 0; n < q.size(); ++n) {
    const double x = 0.05 * static_cast<double>(n);
    q[n] = Cplx{std::cos(0.3 * x) + 0.2 * unit(gen), 0.5 * std::sin(0.7 * x)};
  }
  std::vector<Cplx> zetas;
  for (int k = 0; k < 21; ++k) zetas.push_back(Cplx{-1.0 + 0.1 * k, 0.15 * (k % 9)});
  zetas.push_back(Cplx{0.4, 2.5});
  zetas.push_back(Cplx{0.2, -1.7});
  expect_same(test::scaled_signal(q, 300.0, 1.0, -1.0), zetas, "6000 cells, length 300");
}

// Cells whose k² is exactly 0 at some of the lanes' ζ and not at the
// others: deriva takes the finite limits of the cell derivative lane by lane
// (calco's sin k / k = 1 likewise).  uv is set to z² itself, computed as the
// kernel forms it, so that k² = z² − uv vanishes exactly.
TEST_P(MonodromyLanes, CellsWithZeroKSquaredAtSomeLanes) {
  const double delta = 0.125;
  std::vector<Cplx> zetas;
  for (int k = 0; k < 19; ++k) zetas.push_back(Cplx{-1.1 + 0.13 * k, 0.4 - 0.05 * k});
  auto z_squared = [delta](Cplx zeta) {
    const Frame<simd::Scalar> f = make_frame<simd::Scalar>(zeta, delta, Cplx{0.0, 1.0}, false);
    return f.z2;
  };
  Segnale seg;
  seg.deltax = delta;
  std::mt19937_64 gen(77);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int n = 0; n < 24; ++n) {
    const Cplx u{0.2 * unit(gen), 0.2 * unit(gen)};
    const Cplx v{-u.re, u.im};
    seg.u.push_back(u);
    seg.v.push_back(v);
    // Every third cell vanishes at one of the ζ, the others are ordinary.
    seg.uv.push_back(n % 3 == 0 ? z_squared(zetas[static_cast<std::size_t>(n) % zetas.size()])
                                : mul(u, v));
  }
  seg.npts = static_cast<std::int32_t>(seg.u.size());
  expect_same(seg, zetas, "zero k squared");
}

INSTANTIATE_TEST_SUITE_P(Isas, MonodromyLanes, ::testing::Values(Isa::kAvx2, Isa::kAvx512),
                         [](const auto& info) {
                           return libm_lanes::testing::isa_name(info.param);
                         });

}  // namespace
}  // namespace quornavel::lanes
