#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/monodromy.h"
#include "grid/node.h"
#include "spectrum/newton.h"
#include "spectrum/spec_main.h"
#include "support/scaled_signal.h"
#include "support/temp_dir.h"
#include "textio/layout.h"

namespace quornavel {
namespace {

std::string progress(std::int32_t k1) {
  char count[16];
  std::snprintf(count, sizeof count, "%11d", k1);
  return std::string(" Estimate starting values of Main Spectrum from Lambda Plane Grid, K1 = ") +
         count + "\n";
}

std::string count_record(const char* i5) {
  return std::string("\n Number of minima found in grid =") + i5 +
         "\n\n Real Part          Imaginary Part         Modulus\n\n";
}

constexpr const char* kHeading =
    "\n\n Searching for Main Spectrum eigenvalues with Newton  iteration\n\n\n";

// A run holding a hand-made grid of Δ.  The moduli |Δ² − 1| that the stage
// searches are 3 everywhere (Δ = 2) except at the chosen minima, where they
// are 1.25 (Δ = 1.5): the minima are exactly the chosen nodes.  The Newton
// refinement runs on a real signal: q = 1 over L = 1, focusing, where
// F = −sin²√(ζ² + 1) has its simple zeros at ±i (in λ-scaled units).
class MainSpectrumStageTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    run_.emplace(console_, dir().path());
    SharedRecords& sh = run_->shared;
    sh.costanti.iunit = Cplx{0.0, 1.0};
    sh.pi = 3.141592653589793;
    sh.costanti.lambda = 1.0;
    sh.costanti.carrier = 0.0;
    sh.segnale = test::scaled_signal(std::vector<Cplx>(4, Cplx{1.0, 0.0}), 1.0, 1.0, -1.0);
    sh.newton = Newton{1e-12, 20};
    run_->workers = 3;  // the report order must not depend on the workers
  }

  quornavel::Run& run() { return *run_; }
  SharedRecords& shared() { return run_->shared; }

  void set_grid(Disc disc, const std::vector<std::pair<std::int32_t, std::int32_t>>& minima) {
    shared().disc = disc;
    ComplexGrid& delta = shared().spines_2.delta_grid;
    delta.resize(disc.nx, disc.ny);
    for (std::int32_t k1 = 1; k1 <= disc.nx; ++k1) {
      for (std::int32_t k2 = 1; k2 <= disc.ny; ++k2) delta.at(k1, k2) = Cplx{2.0, 0.0};
    }
    for (const auto& [k1, k2] : minima) delta.at(k1, k2) = Cplx{1.5, 0.0};
    reti_.bind(delta);
  }

  void run_stage() {
    spec_main(run(), reti_, nzeros_, zeri_, ro_);
    run().close_files();
  }

  // The result record that the refinement from node (k1, k2) leads to.
  std::string result_record(std::int32_t k, std::int32_t k1, std::int32_t k2) {
    Monodromy core(signal_view(shared().segnale), shared().costanti.iunit);
    const NewtonResult r = refine(core, node_zeta(shared().disc, shared().costanti.iunit, k1, k2),
                                  shared().newton.tol, shared().newton.maxloops);
    static const textio::Layout layout("(i3,2x,i4,2x,2g13.6,2x,2g13.6,2x,g13.6)");
    return textio::format(layout, {k, r.count, r.z.re, r.z.im, r.ratio.re, r.ratio.im, r.modulus});
  }

  textio::StringSink console_;
  std::optional<quornavel::Run> run_;
  RetiGrid reti_;
  std::int32_t nzeros_ = 0;
  std::vector<Cplx> zeri_;
  std::vector<Cplx> ro_;
};

// x = −0.1 + (K1 − 1)·0.1, y = −0.25 + (K2 − 1)·0.25.  In list order:
//   1: (2, 2), ζ = 0: F′(0) = 0, given up;
//   2: (3, 3), ζ = 0.1 + 0.25i: 20 steps of at most 3% of |z| cannot reach a
//      zero (the nearest, i, is 0.75 away), not found after 21;
//   3: (4, 6), ζ = 0.2 + i: converges to i.
TEST_F(MainSpectrumStageTest, ConsoleReportsEachMinimumInListOrder) {
  set_grid(Disc{-0.1, 0.1, -0.25, 0.25, 5, 7}, {{4, 6}, {3, 3}, {2, 2}});
  run_stage();

  const std::string expected = "  Search for eigenvalues in Main Spectrum ...\n" + progress(2) +
                               progress(3) + progress(4) + count_record("    3") +
                               "   0.00000             0.00000             1.25000\n"
                               "   0.10000             0.25000             1.25000\n"
                               "   0.20000             1.00000             1.25000\n" +
                               kHeading +
                               "  \n"
                               " Searching for minimum number    1\n"
                               "  \n"
                               " Searching for minimum number    2\n"
                               "  \n"
                               " **** No eigenvalue found after           21  iterations\n" +
                               result_record(2, 3, 3) +
                               "  \n"
                               " Searching for minimum number    3\n" +
                               result_record(3, 4, 6);
  EXPECT_EQ(console_.text(), expected);
  // The not-found record shows 0 in both ratio fields.
  EXPECT_EQ(result_record(2, 3, 3).substr(39, 26), "  0.00000      0.00000    ");

  // The third minimum is the only eigenvalue, stored first.
  ASSERT_EQ(nzeros_, 1);
  ASSERT_EQ(zeri_.size(), 1u);
  EXPECT_LT(cabs(sub(zeri_[0], Cplx{0.0, 1.0})), 1e-12);
  const std::string zeros = read_file("Main_Sp_Zeros.dat");
  EXPECT_EQ(zeros.substr(0, 6), "    1\n");
  EXPECT_EQ(zeros.substr(6, 5), "    1");
}

// A residual that is NaN at the start (a NaN sample poisons the monodromy)
// ends the minimum as not found with the count as it stands, 0, and the
// starting node as the last iterate; nothing is stored.
TEST_F(MainSpectrumStageTest, NaNResidualIsReportedNotFound) {
  shared().segnale.u[1] = Cplx{NAN, 0.0};
  shared().segnale.uv[1] = Cplx{NAN, 0.0};
  set_grid(Disc{-0.1, 0.1, -0.25, 0.25, 5, 7}, {{3, 3}});
  run_stage();
  const std::string tail =
      "  \n"
      " Searching for minimum number    1\n"
      "  \n"
      " **** No eigenvalue found after            0  iterations\n"
      "  1     0   0.100000     0.250000        0.00000      0.00000                NaN\n";
  const std::string& con = console_.text();
  ASSERT_GE(con.size(), tail.size());
  EXPECT_EQ(con.substr(con.size() - tail.size()), tail);
  EXPECT_EQ(nzeros_, 0);
  EXPECT_TRUE(zeri_.empty());
  EXPECT_EQ(read_file("Main_Sp_Zeros.dat"), "    0\n");
}

// Minimum number 1000 is written in full in its heading record (I5) but
// fills the i3 field of its result record with asterisks.
TEST_F(MainSpectrumStageTest, MinimumNumbersAbove999) {
  shared().newton.tol = 1e10;  // accepts every start as it stands
  std::vector<std::pair<std::int32_t, std::int32_t>> minima;
  for (std::int32_t k1 = 2; k1 <= 46; ++k1) {
    for (std::int32_t k2 = 2; k2 <= 46; ++k2) {
      if ((k1 + k2) % 2 == 0) minima.emplace_back(k1, k2);
    }
  }
  ASSERT_GT(minima.size(), 1000u);
  set_grid(Disc{0.0, 0.01, 0.0, 0.01, 47, 47}, minima);
  run_stage();
  const std::string& con = console_.text();
  const std::size_t at = con.find(" Searching for minimum number 1000\n");
  ASSERT_NE(at, std::string::npos);
  const std::size_t record = con.find('\n', at) + 1;
  EXPECT_EQ(con.substr(record, 11), "***     0  ");
  EXPECT_EQ(con.substr(con.rfind(" Searching for minimum number  999\n") + 35, 11), "999     0  ");
}

struct GateCase {
  const char* name;
  std::int32_t maxloops;
  bool with_minimum;
  bool heading;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class MainSpectrumGateTest : public MainSpectrumStageTest,
                             public ::testing::WithParamInterface<GateCase> {};

// The refinement, and its heading, only run when there is a minimum and
// maxloops is not zero; a negative maxloops runs it.
TEST_P(MainSpectrumGateTest, HeadingOnlyWhenRefining) {
  const GateCase& c = GetParam();
  shared().newton.maxloops = c.maxloops;
  set_grid(Disc{-0.1, 0.1, -0.25, 0.25, 5, 7},
           c.with_minimum ? std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 2}}
                          : std::vector<std::pair<std::int32_t, std::int32_t>>{});
  run_stage();
  std::string expected =
      "  Search for eigenvalues in Main Spectrum ...\n" + progress(2) + progress(3) + progress(4);
  if (c.with_minimum) {
    expected += count_record("    1") + "   0.00000             0.00000             1.25000\n";
  } else {
    expected += count_record("    0");
  }
  if (c.heading) expected += std::string(kHeading) + "  \n Searching for minimum number    1\n";
  EXPECT_EQ(console_.text(), expected);
  EXPECT_EQ(nzeros_, 0);
  EXPECT_TRUE(zeri_.empty());
  EXPECT_EQ(read_file("Main_Sp_Zeros.dat"), "    0\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, MainSpectrumGateTest,
                         ::testing::Values(GateCase{"MaxloopsZero", 0, true, false},
                                           GateCase{"NoMinimum", 20, false, false},
                                           GateCase{"NegativeMaxloops", -1, true, true},
                                           GateCase{"Refines", 20, true, true}),
                         [](const ::testing::TestParamInfo<GateCase>& info) {
                           return std::string(info.param.name);
                         });

// The listing and the console result record show ζ in λ-scaled units; the
// stored eigenvalue and the files have the imaginary part divided by λ.
TEST_F(MainSpectrumStageTest, LambdaScalesTheListingButNotTheFiles) {
  shared().costanti.lambda = 2.0;
  shared().newton.tol = 1e10;  // accepts every start as it stands
  // y = (K2 − 1)·0.25 λ-scaled: node (3, 3) is ζ = 0.25 + 0.5i, that is
  // 0.25 + 0.25i in the units of the parameter file.
  set_grid(Disc{0.0, 0.125, 0.0, 0.25, 5, 5}, {{3, 3}});
  run_stage();
  const std::string& con = console_.text();
  EXPECT_NE(con.find("   0.25000             0.50000             1.25000\n"), std::string::npos);
  EXPECT_NE(con.find("\n  1     0   0.250000     0.500000    "), std::string::npos);
  ASSERT_EQ(nzeros_, 1);
  EXPECT_EQ(zeri_[0].re, 0.25);
  EXPECT_EQ(zeri_[0].im, 0.25);
  const std::string zeros = read_file("Main_Sp_Zeros.dat");
  EXPECT_EQ(zeros.substr(0, 6 + 41), "    1\n    1  0.2500000000E+00  0.2500000000E+00");
  EXPECT_EQ(read_file("Main_Sp_Zeros_graf.dat"), "    1 -0.2500000000E+00  0.2500000000E+00\n");
}

// The list of minima grows with what is found; the I5 count field fills
// with asterisks beyond 99999.  A checkerboard of moduli makes every interior
// node of one colour a minimum: 201613 of the 635 × 635 interior nodes of a
// 637 × 637 grid, more than a list of 200000 entries would hold.
TEST_F(MainSpectrumStageTest, MinimaBeyondTheI5FieldAreAllListed) {
  shared().newton.maxloops = 0;
  const std::int32_t n = 637;
  std::vector<std::pair<std::int32_t, std::int32_t>> minima;
  for (std::int32_t k1 = 2; k1 <= n - 1; ++k1) {
    for (std::int32_t k2 = 2; k2 <= n - 1; ++k2) {
      if ((k1 + k2) % 2 == 0) minima.emplace_back(k1, k2);
    }
  }
  set_grid(Disc{0.0, 1.0, 0.0, 1.0, n, n}, minima);
  run_stage();
  const std::string& con = console_.text();
  const std::string count = count_record("*****");
  const std::size_t at = con.find(count);
  ASSERT_NE(at, std::string::npos);
  std::size_t lines = 0;
  for (std::size_t i = at + count.size(); i < con.size(); ++i) lines += con[i] == '\n';
  EXPECT_EQ(lines, minima.size());
  EXPECT_GT(minima.size(), 200000u);
}

}  // namespace
}  // namespace quornavel
