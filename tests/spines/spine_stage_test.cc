#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "spines/spec_spine.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace quornavel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string progress(std::int32_t value) {
  char field[16];
  std::snprintf(field, sizeof field, "%11d", value);
  return std::string(
             " Iterating to estimate Spine locations in Main Spectrum Grid, value of K2 is ") +
         field + "\n";
}

std::string count_record(const char* i5) {
  return std::string("\n Number of Spine minima found in grid =") + i5 +
         "\n\n Real Part          Imaginary Part         Imag(Main)\n\n";
}

constexpr const char* kStart = "  Searching for Spines in Main Spectrum ...\n";

std::size_t count_lines(const std::string& text) { return test::lines_of(text).size(); }

// A run holding a hand-made grid of Δ; the stage reads nothing else of it.
class SpineStageTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    run_.emplace(console_, dir().path());
    run_->shared.pi = 3.141592653589793;
    run_->shared.costanti.lambda = 1.0;
    run_->workers = 3;
  }

  // Δ = (re, im) over an nx × ny grid, both parts 0 until set.
  ComplexGrid& grid(std::int32_t nx, std::int32_t ny) {
    run_->shared.disc = Disc{-1.0, 1.0, 0.0, 0.5, nx, ny};
    ComplexGrid& delta = run_->shared.spines_2.delta_grid;
    delta.resize(nx, ny);
    reti_.bind(delta);
    return delta;
  }

  void set_imag(std::int32_t nx, std::int32_t ny, double value) {
    ComplexGrid& delta = run_->shared.spines_2.delta_grid;
    for (std::int32_t k1 = 1; k1 <= nx; ++k1) {
      for (std::int32_t k2 = 1; k2 <= ny; ++k2) delta.at(k1, k2).im = value;
    }
  }

  void run_stage() {
    spec_spine(*run_, reti_, nzeros_, zeri_, ro_);
    run_->close_files();
  }

  textio::StringSink console_;
  std::optional<quornavel::Run> run_;
  RetiGrid reti_;
  std::int32_t nzeros_ = 0;
  std::vector<Cplx> zeri_;
  std::vector<Cplx> ro_;
};

// Im Δ is 0.5 everywhere but −0.5 at (2, 2), Re Δ is 0.  x = −1 + (K1 − 1),
// y = (K2 − 1)·0.5 in λ-scaled units, λ = 2.  The first scan (along K1, row
// by row) finds (2, 2) against (1, 2) and (3, 2) against (2, 2); the second
// (along K2, column by column) finds (2, 2) against (2, 1) and (2, 3)
// against (2, 2).  (2, 2) is listed once from each scan, and at x = 0 the
// negated coordinates are negative zeros.
TEST_F(SpineStageTest, CandidatesOfBothScansInEveryFile) {
  run_->shared.costanti.lambda = 2.0;
  run_->shared.costanti.carrier = 1000.0;
  ComplexGrid& delta = grid(4, 4);
  set_imag(4, 4, 0.5);
  delta.at(2, 2).im = -0.5;
  write_file("Main_Sp_Zeros.dat", "earlier\n");
  run_stage();

  EXPECT_EQ(console_.text(), kStart + progress(2) + progress(3) + progress(4) + progress(4) +
                                 count_record("    4") +
                                 "   0.00000             0.50000            -0.50000\n"
                                 "   1.00000             0.50000             0.50000\n"
                                 "   0.00000             0.50000            -0.50000\n"
                                 "   0.00000             1.00000             0.50000\n");
  EXPECT_EQ(read_file("Spine_Coordinates.dat"),
            "   0.0000000000000000       0.25000000000000000     \n"
            "   1.0000000000000000       0.25000000000000000     \n"
            "   0.0000000000000000       0.25000000000000000     \n"
            "   0.0000000000000000       0.50000000000000000     \n");
  EXPECT_EQ(read_file("Spine_Coordinates_graf.dat"),
            "  -0.0000000000000000       0.25000000000000000     \n"
            "  -1.0000000000000000       0.25000000000000000     \n"
            "  -0.0000000000000000       0.25000000000000000     \n"
            "  -0.0000000000000000       0.50000000000000000     \n");
  // −(x/π): −0 at x = 0, and −0.31830988618379069 at x = 1.
  EXPECT_EQ(read_file("Spine_Coordinates_graf_four.dat"),
            "  -0.0000000000000000       0.25000000000000000     \n"
            " -0.31830988618379069       0.25000000000000000     \n"
            "  -0.0000000000000000       0.25000000000000000     \n"
            "  -0.0000000000000000       0.50000000000000000     \n");
  EXPECT_EQ(read_file("Spine_Coordinates_graf_four2.dat"),
            "   1000.0000000000000       0.25000000000000000     \n"
            "   999.68169011381622       0.25000000000000000     \n"
            "   1000.0000000000000       0.25000000000000000     \n"
            "   1000.0000000000000       0.50000000000000000     \n");
  // With candidates the main spectrum file is left alone.
  EXPECT_EQ(read_file("Main_Sp_Zeros.dat"), "earlier\n");
}

struct QuotientCase {
  const char* name;
  double left;   // Im Δ at (1, 2): the first scan's neighbour of (2, 2)
  double below;  // Im Δ at (2, 1): the second scan's neighbour
  double own;    // Im Δ at (2, 2)
  double own_re;
  double neighbour_re;  // Re Δ of every other node
  const char* count;    // how often (2, 2) is listed, as the I5 field shows it
};

void PrintTo(const QuotientCase& c, std::ostream* os) { *os << c.name; }

class SpineQuotientTest : public SpineStageTest,
                          public ::testing::WithParamInterface<QuotientCase> {};

// On a 3 × 3 grid only (2, 2) is tested, once by each scan.
TEST_P(SpineQuotientTest, CandidateCount) {
  const QuotientCase& c = GetParam();
  ComplexGrid& delta = grid(3, 3);
  for (std::int32_t k1 = 1; k1 <= 3; ++k1) {
    for (std::int32_t k2 = 1; k2 <= 3; ++k2) delta.at(k1, k2) = Cplx{c.neighbour_re, 0.25};
  }
  delta.at(1, 2).im = c.left;
  delta.at(2, 1).im = c.below;
  delta.at(2, 2) = Cplx{c.own_re, c.own};
  run_stage();
  EXPECT_NE(console_.text().find(count_record(c.count)), std::string::npos) << console_.text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpineQuotientTest,
    ::testing::Values(
        // −0.5 / +0 = −∞: a candidate; 0.5 / +0 = +∞: not.
        QuotientCase{"NegativeOverPositiveZero", -0.5, 0.5, 0.0, 0.0, 0.0, "    1"},
        // 0.5 / −0 = −∞: a candidate; −0.5 / −0 = +∞: not.
        QuotientCase{"PositiveOverNegativeZero", 0.5, -0.5, -0.0, 0.0, 0.0, "    1"},
        // 0 / 0 is NaN; −0 / 0.5 is −0, not below 0.
        QuotientCase{"ZeroOverZero", 0.0, -0.0, 0.0, 0.0, 0.0, "    0"},
        QuotientCase{"ZeroOverNonzero", 0.0, -0.0, 0.5, 0.0, 0.0, "    0"},
        QuotientCase{"NaNNode", -0.5, -0.5, kNaN, 0.0, 0.0, "    0"},
        QuotientCase{"NaNNeighbour", kNaN, -0.5, 0.5, 0.0, 0.0, "    1"},
        // Compressed values: −1000 becomes −4, still a sign change.
        QuotientCase{"LargeNeighbour", -1000.0, 0.25, 0.5, 0.0, 0.0, "    1"},
        QuotientCase{"BothScans", -0.5, -0.5, 0.5, 0.0, 0.0, "    2"},
        // −1 ≤ Re Δ ≤ 1 on the node itself; the neighbours' Re Δ plays no part.
        QuotientCase{"RealPartOne", -0.5, -0.5, 0.5, 1.0, 0.0, "    2"},
        QuotientCase{"RealPartMinusOne", -0.5, -0.5, 0.5, -1.0, 0.0, "    2"},
        QuotientCase{"RealPartAboveOne", -0.5, -0.5, 0.5, 1.5, 0.0, "    0"},
        QuotientCase{"RealPartBelowMinusOne", -0.5, -0.5, 0.5, -1.5, 0.0, "    0"},
        QuotientCase{"RealPartNaN", -0.5, -0.5, 0.5, kNaN, 0.0, "    0"},
        QuotientCase{"NeighboursOutOfRange", -0.5, -0.5, 0.5, 0.5, 50.0, "    2"}),
    [](const ::testing::TestParamInfo<QuotientCase>& info) {
      return std::string(info.param.name);
    });

// Every border node of this grid has a sign change against its lower
// neighbour along some axis, (2, 2) has none: no candidate at all.
//   K2 = 3:  −0.5  −0.5   100
//   K2 = 2:   0.5   0.5  −0.5
//   K2 = 1:   0.5   0.5  −0.5      (K1 = 1, 2, 3 from left to right)
// Without a candidate the four coordinate files keep what they held, the two
// compressed grids are written in full, and Main_Sp_Zeros.dat is written
// again from the eigenvalues it is given.
TEST_F(SpineStageTest, NoCandidateOnTheBorder) {
  ComplexGrid& delta = grid(3, 3);
  const double im[3][3] = {{0.5, 0.5, -0.5}, {0.5, 0.5, -0.5}, {-0.5, -0.5, 100.0}};
  for (std::int32_t k1 = 1; k1 <= 3; ++k1) {
    for (std::int32_t k2 = 1; k2 <= 3; ++k2) delta.at(k1, k2).im = im[k2 - 1][k1 - 1];
  }
  delta.at(1, 1).re = 10.0;
  delta.at(2, 1).re = -1000.0;
  for (const char* name : {"Spine_Coordinates.dat", "Spine_Coordinates_graf.dat",
                           "Spine_Coordinates_graf_four.dat", "Spine_Coordinates_graf_four2.dat"}) {
    write_file(name, std::string("earlier ") + name + "\n");
  }
  write_file("Imag_Spine_Coordinates.dat", "earlier\nand longer\n");
  write_file("Main_Sp_Zeros.dat", "earlier\n");
  nzeros_ = 1;
  zeri_ = {{0.5, 0.25}};
  ro_ = {{1e-12, -2e-13}};
  run_stage();

  EXPECT_EQ(console_.text(), kStart + progress(2) + progress(3) + count_record("    0"));
  for (const char* name : {"Spine_Coordinates.dat", "Spine_Coordinates_graf.dat",
                           "Spine_Coordinates_graf_four.dat", "Spine_Coordinates_graf_four2.dat"}) {
    EXPECT_EQ(read_file(name), std::string("earlier ") + name + "\n");
  }
  // One record per K1 holding K2 = 1..ny; 100 is written as 3, 10 as 2 and
  // −1000 as −4.
  EXPECT_EQ(read_file("Imag_Spine_Coordinates.dat"),
            "  0.50000000D+00  0.50000000D+00 -0.50000000D+00\n"
            "  0.50000000D+00  0.50000000D+00 -0.50000000D+00\n"
            " -0.50000000D+00 -0.50000000D+00  0.30000000D+01\n");
  EXPECT_EQ(read_file("Real_Spine_Coordinates.dat"),
            "  0.20000000D+01  0.00000000D+00  0.00000000D+00\n"
            " -0.40000000D+01  0.00000000D+00  0.00000000D+00\n"
            "  0.00000000D+00  0.00000000D+00  0.00000000D+00\n");
  EXPECT_EQ(read_file("Main_Sp_Zeros.dat"),
            "    1\n"
            "    1  0.5000000000E+00  0.2500000000E+00  0.1000000000E-11 -0.2000000000E-12\n");
}

struct ProgressCase {
  std::int32_t nx;
  std::int32_t ny;
  std::vector<std::int32_t> records;
};

class SpineProgressTest : public SpineStageTest,
                          public ::testing::WithParamInterface<ProgressCase> {};

// The first scan writes one record per K2 = 2..ny − 1, the second one per
// K1 = 2..nx − 1, each carrying max(ny, 2); with nothing tested, no
// candidate, so Main_Sp_Zeros.dat is written again.
TEST_P(SpineProgressTest, RecordsAndRewrite) {
  const ProgressCase& c = GetParam();
  grid(c.nx, c.ny);
  set_imag(c.nx, c.ny, 0.5);
  run_stage();
  std::string expected = kStart;
  for (std::int32_t v : c.records) expected += progress(v);
  expected += count_record("    0");
  EXPECT_EQ(console_.text(), expected);
  EXPECT_EQ(read_file("Main_Sp_Zeros.dat"), "    0\n");
  EXPECT_EQ(count_lines(read_file("Imag_Spine_Coordinates.dat")),
            static_cast<std::size_t>(c.nx > 0 ? c.nx : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpineProgressTest,
                         ::testing::Values(ProgressCase{4, 3, {2, 3, 3}},
                                           ProgressCase{2, 5, {2, 3, 4}},
                                           ProgressCase{5, 2, {2, 2, 2}}, ProgressCase{3, 1, {2}},
                                           ProgressCase{3, 0, {2}}, ProgressCase{2, 2, {}},
                                           ProgressCase{1, 1, {}}));

// The candidate list grows with what is found; the I5 count field fills with
// asterisks beyond 99999.  Im Δ alternating in sign like a checkerboard makes
// every interior node a candidate of both scans: 2·318² = 202248 entries on a
// 320 × 320 grid, more than a list of 200000 would hold.
TEST_F(SpineStageTest, CandidatesBeyondTheI5FieldAreAllListed) {
  const std::int32_t n = 320;
  ComplexGrid& delta = grid(n, n);
  for (std::int32_t k1 = 1; k1 <= n; ++k1) {
    for (std::int32_t k2 = 1; k2 <= n; ++k2) delta.at(k1, k2).im = (k1 + k2) % 2 ? 0.5 : -0.5;
  }
  run_stage();
  const std::string count = count_record("*****");
  const std::string& con = console_.text();
  const std::size_t at = con.find(count);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(count_lines(con.substr(at + count.size())), 202248u);
  EXPECT_EQ(count_lines(read_file("Spine_Coordinates_graf_four2.dat")), 202248u);
}

}  // namespace
}  // namespace quornavel
