#include "spectrum/zeros_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/text.h"

namespace quornavel {
namespace {

using test::lines_of;

class ZerosFilesTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    run_.emplace(console_, dir().path());
    run_->shared.pi = 3.141592653589793;
    run_->shared.costanti.lambda = 2.0;
    run_->shared.costanti.carrier = 1000.0;
  }

  void write(std::vector<Cplx>& zeri, const std::vector<Cplx>& ro) {
    write_zeros_files(*run_, static_cast<std::int32_t>(zeri.size()), zeri, ro);
    run_->close_files();
  }

  textio::StringSink console_;
  std::optional<quornavel::Run> run_;
};

// Eigenvalues stored in λ-scaled units with λ = 2 and a carrier of 1000 Hz:
// ζ1 = −π + 0.5i has Im ζ/λ = 0.25 and frequency coordinate −Re ζ/π = 1, so
// 1001 in the carrier file.
TEST_F(ZerosFilesTest, ThreeEigenvaluesInEveryCoordinateForm) {
  std::vector<Cplx> zeri{{-3.141592653589793, 0.5}, {0.5, 2.0}, {1.5, -0.2}};
  const std::vector<Cplx> ro{{1e-12, -2e-13}, {0.0, 0.0}, {-0.5, 0.125}};
  write(zeri, ro);

  EXPECT_EQ(read_file("Main_Sp_Zeros.dat"),
            "    3\n"
            "    1 -0.3141592654E+01  0.2500000000E+00  0.1000000000E-11 -0.2000000000E-12\n"
            "    2  0.5000000000E+00  0.1000000000E+01  0.0000000000E+00  0.0000000000E+00\n"
            "    3  0.1500000000E+01 -0.1000000000E+00 -0.5000000000E+00  0.1250000000E+00\n");
  EXPECT_EQ(read_file("Main_Sp_Zeros_graf.dat"),
            "    1  0.3141592654E+01  0.2500000000E+00\n"
            "    2 -0.5000000000E+00  0.1000000000E+01\n"
            "    3 -0.1500000000E+01 -0.1000000000E+00\n");
  EXPECT_EQ(read_file("Main_Sp_Zeros_graf_four.dat"),
            "  0.1000000000E+01  0.2500000000E+00\n"
            " -0.1591549431E+00  0.1000000000E+01\n"
            " -0.4774648293E+00 -0.1000000000E+00\n");
  // Reverse order: 3, 2, 1.
  EXPECT_EQ(read_file("Main_Sp_Zeros_graf_four2.dat"),
            "  0.9995225352E+03 -0.1000000000E+00\n"
            "  0.9998408451E+03  0.1000000000E+01\n"
            "  0.1001000000E+04  0.2500000000E+00\n");

  // The stored eigenvalues are now in the units of the parameter file; the
  // ratios are not rescaled.
  EXPECT_EQ(zeri[0].re, -3.141592653589793);
  EXPECT_EQ(zeri[0].im, 0.25);
  EXPECT_EQ(zeri[1].im, 1.0);
  EXPECT_EQ(zeri[2].im, -0.1);
}

// No eigenvalue: the count record alone replaces Main_Sp_Zeros.dat, while
// the three plotting files receive no record, so what they held stays and a
// new one is empty.
TEST_F(ZerosFilesTest, NoEigenvalueLeavesThePlottingFilesAsTheyWere) {
  write_file("Main_Sp_Zeros.dat", "    2\n earlier run\n");
  write_file("Main_Sp_Zeros_graf.dat", "earlier graf\n");
  write_file("Main_Sp_Zeros_graf_four2.dat", "earlier four2\n");
  std::vector<Cplx> zeri;
  write(zeri, {});
  EXPECT_EQ(read_file("Main_Sp_Zeros.dat"), "    0\n");
  EXPECT_EQ(read_file("Main_Sp_Zeros_graf.dat"), "earlier graf\n");
  EXPECT_EQ(read_file("Main_Sp_Zeros_graf_four2.dat"), "earlier four2\n");
  ASSERT_TRUE(dir().exists("Main_Sp_Zeros_graf_four.dat"));
  EXPECT_EQ(read_file("Main_Sp_Zeros_graf_four.dat"), "");
}

// The reverse-order file is not limited to 4002 eigenvalues.  With carrier 0
// its records are those of Main_Sp_Zeros_graf_four.dat read backwards.
TEST_F(ZerosFilesTest, ReverseOrderFileHoldsEveryEigenvalue) {
  run_->shared.costanti.carrier = 0.0;
  std::vector<Cplx> zeri;
  for (int k = 1; k <= 5000; ++k) zeri.push_back({0.001 * k, 0.002 * k});
  const std::vector<Cplx> ro(zeri.size());
  write(zeri, ro);
  std::vector<std::string> four = lines_of(read_file("Main_Sp_Zeros_graf_four.dat"));
  const std::vector<std::string> four2 = lines_of(read_file("Main_Sp_Zeros_graf_four2.dat"));
  ASSERT_EQ(four.size(), 5000u);
  std::reverse(four.begin(), four.end());
  EXPECT_EQ(four2, four);
  EXPECT_EQ(lines_of(read_file("Main_Sp_Zeros.dat")).size(), 5001u);
}

}  // namespace
}  // namespace quornavel
