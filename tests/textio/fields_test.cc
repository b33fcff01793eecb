// Exact-string tables of the awkward cases of each field kind.
#include "textio/fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "textio/layout.h"

namespace quornavel::textio {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Renders a single value through a layout; the result is a whole record, line feed included.
std::string one(const char* layout, double value) { return format(Layout(layout), {value}); }

struct RealCase {
  const char* layout;
  double value;
  const char* expected;  // without the line feed
};

// Each table row becomes a test of its own, so one wrong rendering does not hide the others.
class RealFieldTest : public testing::TestWithParam<RealCase> {};

TEST_P(RealFieldTest, RendersExactly) {
  const RealCase& c = GetParam();
  EXPECT_EQ(one(c.layout, c.value), std::string(c.expected) + "\n");
}

// The width decides what is given up. 1.5 under E16.10 fills all 16 columns, so -1.5 has room for
// its sign only by dropping the zero before the point; at width 18 the zero stays. A three-digit
// exponent takes the place of the letter: 1e-120 is 0.1 times 10^-119 and ends in -119. Rounding
// can carry into the exponent, as 9.99999999995 becomes 0.1000000000E+02.
INSTANTIATE_TEST_SUITE_P(
    Exponent, RealFieldTest,
    testing::Values(RealCase{"(E16.10)", 1.5, "0.1500000000E+01"},
                    RealCase{"(E16.10)", -1.5, "-.1500000000E+01"},
                    RealCase{"(E18.10)", 1.5, "  0.1500000000E+01"},
                    RealCase{"(E18.10)", -1.5, " -0.1500000000E+01"},
                    RealCase{"(D16.8)", 0.0, "  0.00000000D+00"},
                    RealCase{"(E16.10)", -0.0, "-.0000000000E+00"},
                    RealCase{"(E18.10)", 1e-120, "  0.1000000000-119"},
                    RealCase{"(E18.10)", -1e-120, " -0.1000000000-119"},
                    RealCase{"(E18.10)", 1e200, "  0.1000000000+201"},
                    RealCase{"(E18.10)", 9.99999999995, "  0.1000000000E+02"},
                    RealCase{"(E10.2)", 1e-8, "  0.10E-07"},
                    RealCase{"(E10.2)", -1e-8, " -0.10E-07"},
                    RealCase{"(E16.10)", 4.9406564584124654e-324, "0.4940656458-323"},
                    RealCase{"(E16.10)", 1.7976931348623157e308, "0.1797693135+309"},
                    RealCase{"(E16.10)", kInf, "        Infinity"},
                    RealCase{"(E16.10)", -kInf, "       -Infinity"},
                    RealCase{"(E16.10)", kNaN, "             NaN"},
                    RealCase{"(D16.8)", -2.5, " -0.25000000D+01"}));

// A value too wide for its field becomes asterisks: 12345.0 with five decimals needs 11 columns,
// while 1234.5 just fits in 10. The zero before the point is optional, so 0.5 fits in 6 columns
// but -0.5 does not. The sign survives when every digit rounds to zero. Infinity shortens to Inf
// when the long form does not fit, and -Inf needs 4 columns, so width 3 gives asterisks.
INSTANTIATE_TEST_SUITE_P(
    Fixed, RealFieldTest,
    testing::Values(
        RealCase{"(F10.5)", 3.14159265, "   3.14159"}, RealCase{"(F10.5)", -0.000001, "  -0.00000"},
        RealCase{"(F10.5)", 123456.0, "**********"}, RealCase{"(F10.5)", 12345.0, "**********"},
        RealCase{"(F10.5)", 1234.5, "1234.50000"}, RealCase{"(F10.5)", -0.5, "  -0.50000"},
        RealCase{"(F10.5)", -0.0, "  -0.00000"}, RealCase{"(F10.5)", kInf, "  Infinity"},
        RealCase{"(F10.5)", -kInf, " -Infinity"}, RealCase{"(F10.5)", kNaN, "       NaN"},
        RealCase{"(F7.5)", 0.5, "0.50000"}, RealCase{"(F6.5)", 0.5, ".50000"},
        RealCase{"(F6.5)", -0.5, "******"}, RealCase{"(F5.1)", -kInf, " -Inf"},
        RealCase{"(F3.1)", -kInf, "***"}));

// Values from 0.1 up to, but not including, 10^6 after rounding take the fixed form, with six
// significant digits and four blanks where an exponent would stand; zero is fixed too. Both edges
// are tested from each side: 999999.6 rounds to 10^6 and turns to the exponent form, while
// 0.09999996 rounds up to 0.1 and stays fixed.
INSTANTIATE_TEST_SUITE_P(General, RealFieldTest,
                         testing::Values(RealCase{"(G13.6)", 1.5, "  1.50000    "},
                                         RealCase{"(G13.6)", 0.5, " 0.500000    "},
                                         RealCase{"(G13.6)", 0.0, "  0.00000    "},
                                         RealCase{"(G13.6)", -0.0, " -0.00000    "},
                                         // The exponent form fills 12 of the field's 13 columns.
                                         RealCase{"(G13.6)", 1.0e-5, " 0.100000E-04"},
                                         RealCase{"(G13.6)", 2.0e6, " 0.200000E+07"},
                                         RealCase{"(G13.6)", 999999.4, "  999999.    "},
                                         RealCase{"(G13.6)", 999999.6, " 0.100000E+07"},
                                         RealCase{"(G13.6)", 0.09999996, " 0.100000    "},
                                         RealCase{"(G13.6)", 0.09999994, " 0.999999E-01"},
                                         // Decided on the value rounded to 6 significant digits.
                                         RealCase{"(G13.6)", 99.99995, "  99.9999    "},
                                         RealCase{"(G13.6)", -123.456789, " -123.457    "},
                                         RealCase{"(G13.6)", kNaN, "          NaN"}));

// The sign counts towards the width: 99999 fills I5, but -10000 needs six columns. The last case
// also checks that a lower-case descriptor is accepted.
TEST(IntegerField, RightJustifiedOrAsterisks) {
  const Layout i5("(I5)");
  EXPECT_EQ(format(i5, {std::int32_t{42}}), "   42\n");
  EXPECT_EQ(format(i5, {std::int32_t{-42}}), "  -42\n");
  EXPECT_EQ(format(i5, {std::int32_t{99999}}), "99999\n");
  EXPECT_EQ(format(i5, {std::int32_t{100000}}), "*****\n");
  EXPECT_EQ(format(i5, {std::int32_t{-10000}}), "*****\n");
  EXPECT_EQ(format(Layout("(i3)"), {std::int32_t{1000}}), "***\n");
}

// With no layout to set a width, each kind has its own: 25 columns for a real, 11 for an integer
// and 53 for a complex.
TEST(FreeField, RealsAndIntegers) {
  // The renderers append to the string they are given, so each call starts with an empty one.
  auto real = [](double x) {
    std::string s;
    render_free_real(s, x);
    return s;
  };
  // Reals carry 17 significant digits, which is why 0.1 shows a final 1. The fixed form leaves
  // five blanks where an exponent such as E-005 would go; 1e16 still fits it, 1e17 does not.
  EXPECT_EQ(real(1.0), "  1.0000000000000000     ");
  EXPECT_EQ(real(0.1), " 0.10000000000000001     ");
  EXPECT_EQ(real(1.0e-5), "  1.0000000000000001E-005");
  EXPECT_EQ(real(0.0), "  0.0000000000000000     ");
  EXPECT_EQ(real(-0.0), " -0.0000000000000000     ");
  EXPECT_EQ(real(1e16), "  10000000000000000.     ");
  EXPECT_EQ(real(1e17), "  1.0000000000000000E+017");
  EXPECT_EQ(real(-1e300), " -1.0000000000000001E+300");
  EXPECT_EQ(real(kInf), "                 Infinity");
  EXPECT_EQ(real(kNaN), "                      NaN");
  std::string i;
  render_free_integer(i, 5);
  EXPECT_EQ(i, "          5");
  std::string c;
  render_free_complex(c, 1.0, -0.5);
  // The parts carry no padding of their own: the text takes 41 columns, and the 12 left over stand
  // before the parenthesis.
  EXPECT_EQ(c, std::string(53 - 41, ' ') + "(1.0000000000000000,-0.50000000000000000)");
}

}  // namespace
}  // namespace quornavel::textio
