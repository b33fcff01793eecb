#include "summary/write_out.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quornavel {
namespace {

class WriteOutTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    run_.emplace(console_, dir().path());
  }

  void write(double lambda, const std::vector<Cplx>& zeri, const std::vector<Cplx>& ro) {
    run_->shared.costanti.lambda = lambda;
    write_out(*run_, static_cast<std::int32_t>(zeri.size()), zeri, ro, {}, {});
  }

  textio::StringSink console_;
  std::optional<quornavel::Run> run_;
};

// lambda, the count, then the spine section: a count of 0 and two zero reals.
TEST_F(WriteOutTest, NoEigenvalueGivesFiveRecords) {
  write(2.0, {}, {});
  EXPECT_EQ(read_file("spectrum.dat"),
            "   2.0000000000000000     \n"
            "           0\n"
            "           0\n"
            "   0.0000000000000000     \n"
            "   0.0000000000000000     \n");
  EXPECT_EQ(console_.text(), "");
}

// Eigenvalue and ratio records alternate, each two E16.10 fields touching.
TEST_F(WriteOutTest, TwoEigenvaluesGiveNineRecords) {
  write(1.0, {{0.5, 1.5}, {-2.25, 0.75}}, {{-1.5, -0.0}, {1e-12, 1e-120}});
  EXPECT_EQ(read_file("spectrum.dat"),
            "   1.0000000000000000     \n"
            "           2\n"
            "0.5000000000E+000.1500000000E+01\n"
            "-.1500000000E+01-.0000000000E+00\n"
            "-.2250000000E+010.7500000000E+00\n"
            "0.1000000000E-110.1000000000-119\n"
            "           0\n"
            "   0.0000000000000000     \n"
            "   0.0000000000000000     \n");
}

TEST_F(WriteOutTest, SecondWriteReplacesTheFile) {
  write(1.0, {{0.5, 1.5}, {-2.25, 0.75}}, {{0.0, 0.0}, {0.0, 0.0}});
  write(3.0, {}, {});
  EXPECT_EQ(read_file("spectrum.dat"),
            "   3.0000000000000000     \n"
            "           0\n"
            "           0\n"
            "   0.0000000000000000     \n"
            "   0.0000000000000000     \n");
}

}  // namespace
}  // namespace quornavel
