// Differential tests of the record renderer against the Fortran runtime.
//
// Thousands of random and awkward values per descriptor and per layout in use
// are rendered by textio and by a small Fortran program (support/
// format_oracle.f90) that receives every real bit for bit; the records must
// agree character for character.  Where the runtime follows a rule other
// than ours, the class of values concerned is left out of the comparison and
// pinned by an exact-string test of our rule instead (RuntimeDeviations).
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "textio/fields.h"
#include "textio/free_form.h"
#include "textio/layout.h"

#ifdef QUORNAVEL_FORTRAN_ORACLE

namespace quornavel::textio {
namespace {

using test::TempDir;

std::string hex_bits(double x) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016" PRIX64, std::bit_cast<std::uint64_t>(x));
  return buf;
}

std::string describe(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g [%s]", x, hex_bits(x).c_str());
  return buf;
}

// Requests for the oracle, collected and then answered in one run of it.
class OracleBatch {
 public:
  // A layout-driven write of `values`; returns the request's index.
  std::size_t layout(const std::string& layout, const std::vector<FieldValue>& values) {
    std::string signature;
    std::string lines;
    for (const FieldValue& v : values) {
      if (const auto* i = std::get_if<std::int32_t>(&v)) {
        signature += 'i';
        lines += std::to_string(*i) + "\n";
      } else {
        signature += 'r';
        lines += hex_bits(std::get<double>(v)) + "\n";
      }
    }
    requests_ += "F " + (signature.empty() ? std::string("-") : signature) + " " + layout + "\n";
    requests_ += lines;
    return count_++;
  }

  // A list-directed record of `items`; returns the request's index.
  std::size_t list(const std::vector<FreeItem>& items) {
    std::string signature;
    std::string lines;
    for (const FreeItem& item : items) {
      if (const auto* t = std::get_if<std::string_view>(&item)) {
        signature += 't';
        lines += "|" + std::string(*t) + "|\n";
      } else if (const auto* i = std::get_if<std::int32_t>(&item)) {
        signature += 'i';
        lines += std::to_string(*i) + "\n";
      } else if (const auto* r = std::get_if<double>(&item)) {
        signature += 'r';
        lines += hex_bits(*r) + "\n";
      } else {
        const FreeComplex& c = std::get<FreeComplex>(item);
        signature += 'c';
        lines += hex_bits(c.re) + "\n" + hex_bits(c.im) + "\n";
      }
    }
    requests_ += "L " + signature + "\n" + lines;
    return count_++;
  }

  // Runs the oracle on every request; answer k holds the records of request
  // k, each ended by a line feed.
  std::vector<std::string> run() const {
    const TempDir dir;
    dir.write("requests", requests_);
    const test::ProcessResult r =
        test::run_process(QUORNAVEL_FORTRAN_ORACLE, dir.path(), dir / "requests");
    if (r.status != 0) {
      ADD_FAILURE() << "the Fortran oracle failed with status " << r.status << ": " << r.err;
      return std::vector<std::string>(count_);
    }
    std::vector<std::string> answers;
    std::string current;
    std::size_t pos = 0;
    while (pos < r.out.size()) {
      std::size_t end = r.out.find('\n', pos);
      if (end == std::string::npos) end = r.out.size();
      const std::string_view line(r.out.data() + pos, end - pos);
      if (line == "@@") {
        answers.push_back(current);
        current.clear();
      } else {
        current.append(line);
        current.push_back('\n');
      }
      pos = end + 1;
    }
    if (answers.size() != count_) {
      ADD_FAILURE() << "the Fortran oracle answered " << answers.size() << " of " << count_
                    << " requests";
      answers.resize(count_);
    }
    return answers;
  }

 private:
  std::string requests_;
  std::size_t count_ = 0;
};

// ---------------------------------------------------------------------------
// Values.

constexpr double kInf = std::numeric_limits<double>::infinity();

double parse(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// A value, its two neighbours, and the negatives of all three.
void add_with_neighbours(std::vector<double>& out, double x) {
  for (double y : {std::nextafter(x, -kInf), x, std::nextafter(x, kInf)}) {
    out.push_back(y);
    out.push_back(-y);
  }
}

// Values that exercise every branch of a renderer that rounds to decimal:
// the special values, the ends of the subnormal and normal ranges, every power
// of ten and its neighbours, decimal roll-overs (9.99…95 and 0.99…95 at every
// digit count), decimal near-ties with random digits, and random magnitudes
// and bit patterns.  `lo` and `hi` bound the decimal exponents of interest.
std::vector<double> awkward_reals(int lo, int hi, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> out = {0.0,
                             -0.0,
                             kInf,
                             -kInf,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}),
                             std::bit_cast<double>(std::uint64_t{0xFFF8000000000123})};
  add_with_neighbours(out, std::numeric_limits<double>::denorm_min());
  add_with_neighbours(out, DBL_MIN);
  add_with_neighbours(out, DBL_MAX);
  add_with_neighbours(out, std::nextafter(DBL_MIN, 0.0));
  for (int k = -323; k <= 308; ++k) add_with_neighbours(out, parse("1e" + std::to_string(k)));

  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> exponent(lo, hi);
  std::uniform_int_distribution<int> length(1, 17);
  for (int k = lo; k <= hi; ++k) {
    std::string nines;
    for (int n = 1; n <= 17; ++n) {
      nines += '9';
      const std::string e = "e" + std::to_string(k);
      add_with_neighbours(out, parse("0." + nines + "5" + e));
      out.push_back(parse("0." + nines + e));
    }
  }
  for (int i = 0; i < 600; ++i) {
    std::string digits = std::to_string(1 + digit(rng) % 9);
    const int n = length(rng);
    for (int j = 1; j < n; ++j) digits += static_cast<char>('0' + digit(rng));
    add_with_neighbours(out, parse("0." + digits + "5e" + std::to_string(exponent(rng))));
  }
  // Exact decimal ties: an odd integer over a power of two ends in a 5 at
  // its last decimal place, and odd multiples of 5 end in 5 before the point.
  for (int j = 0; j <= 30; ++j) {
    for (int i = 0; i < 10; ++i) {
      const double odd = static_cast<double>((rng() >> (11 + rng() % 40)) | 1);
      add_with_neighbours(out, std::ldexp(odd, -j));
      add_with_neighbours(out, std::ldexp(odd * 10 + 5, -j));
    }
  }
  std::uniform_real_distribution<double> magnitude(lo - 2, hi + 2);
  for (int i = 0; i < 1000; ++i) {
    const double x = std::pow(10.0, magnitude(rng));
    out.push_back(rng() % 2 == 0 ? x : -x);
  }
  for (int i = 0; i < 500; ++i) out.push_back(std::bit_cast<double>(rng()));
  return out;
}

std::vector<std::int32_t> awkward_integers(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::int32_t> out = {0, std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min()};
  std::int64_t p = 1;
  for (int k = 0; k <= 9; ++k, p *= 10) {
    for (std::int64_t v : {p - 1, p, p + 1}) {
      out.push_back(static_cast<std::int32_t>(v));
      out.push_back(static_cast<std::int32_t>(-v));
    }
  }
  for (int i = 0; i < 1000; ++i) {
    out.push_back(static_cast<std::int32_t>(rng()));
    out.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(rng() % 200001) - 100000));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Where the runtime's rule is not ours.

// Gw.d chooses between the fixed and the exponent form by the value rounded
// to d significant digits.  The runtime compares the unrounded value with
// the binary64 nearest to each switching point 10^s·(1 − ½·10^−d) instead, so
// that binary64 itself (99.99995 under G13.6, just below the exact switching
// point) comes out as "  100.000    " where our rule gives "  99.9999    ".
bool at_g_switching_point(const std::string& layout, double x) {
  if (layout != "(G13.6)") return false;
  for (int s = -1; s <= 6; ++s) {
    // 10^s − ½·10^(s−6), written out in decimal.
    const double point = parse("0.9999995e" + std::to_string(s));
    if (std::fabs(x) == point) return true;
  }
  return false;
}

// Complex list-directed items.  The runtime spells an infinite part "Inf"
// whatever the room, and writes a part in exponent form with 18 significant
// digits; our parts follow the real item: "Infinity", and 17 digits.
bool free_exponent_form(double x) {
  if (!std::isfinite(x) || x == 0.0) return false;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.16e", std::fabs(x));  // N, 17 significant digits
  const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  return exponent < -1 || exponent > 16;
}

bool complex_deviates(FreeComplex c) {
  return std::isinf(c.re) || std::isinf(c.im) || free_exponent_form(c.re) ||
         free_exponent_form(c.im);
}

// ---------------------------------------------------------------------------
// Single descriptors: one request per descriptor, one record per value
// through the reversion of a one-field layout.

std::string our_record(const std::string& layout, const std::vector<FieldValue>& values) {
  return format(Layout(layout), values);
}

std::vector<std::string> split_records(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

struct RealDescriptor {
  const char* layout;
  int lo, hi;  // decimal exponents of interest
  std::uint64_t seed;
};

TEST(FortranDiff, RealDescriptorsMatchTheRuntime) {
  const RealDescriptor descriptors[] = {
      {"(E16.10)", -12, 12, 1}, {"(E18.10)", -12, 12, 2}, {"(D16.8)", -10, 10, 3},
      {"(E10.2)", -5, 5, 4},    {"(F10.5)", -7, 6, 5},    {"(G13.6)", -3, 8, 6},
  };
  OracleBatch batch;
  std::vector<std::vector<double>> compared;
  for (const RealDescriptor& d : descriptors) {
    std::vector<double> values;
    for (double x : awkward_reals(d.lo, d.hi, d.seed)) {
      if (!at_g_switching_point(d.layout, x)) values.push_back(x);
    }
    batch.layout(d.layout, std::vector<FieldValue>(values.begin(), values.end()));
    compared.push_back(std::move(values));
  }
  const std::vector<std::string> answers = batch.run();
  for (std::size_t k = 0; k < compared.size(); ++k) {
    const std::vector<std::string> theirs = split_records(answers[k]);
    ASSERT_EQ(theirs.size(), compared[k].size()) << descriptors[k].layout;
    int reported = 0;
    for (std::size_t i = 0; i < theirs.size() && reported < 20; ++i) {
      const double x = compared[k][i];
      const std::string ours = our_record(descriptors[k].layout, {x});
      if (ours != theirs[i] + "\n") {
        ++reported;
        ADD_FAILURE() << descriptors[k].layout << " of " << describe(x) << "\n  ours:    '"
                      << ours.substr(0, ours.size() - 1) << "'\n  Fortran: '" << theirs[i] << "'";
      }
    }
  }
}

TEST(FortranDiff, NonFiniteValuesInNarrowFields) {
  // Infinity, Inf, or asterisks, by the room the field has.
  const std::vector<FieldValue> values = {kInf, -kInf, std::numeric_limits<double>::quiet_NaN()};
  OracleBatch batch;
  std::vector<std::string> layouts;
  for (int w = 1; w <= 10; ++w) {
    layouts.push_back("(F" + std::to_string(w) + ".0)");
    batch.layout(layouts.back(), values);
  }
  const std::vector<std::string> answers = batch.run();
  for (std::size_t k = 0; k < layouts.size(); ++k) {
    EXPECT_EQ(our_record(layouts[k], values), answers[k]) << layouts[k];
  }
}

TEST(FortranDiff, IntegerDescriptorsMatchTheRuntime) {
  const char* descriptors[] = {"(I5)", "(I3)", "(i4)", "(I6)", "(I7)"};
  const std::vector<std::int32_t> ints = awkward_integers(7);
  const std::vector<FieldValue> values(ints.begin(), ints.end());
  OracleBatch batch;
  for (const char* d : descriptors) batch.layout(d, values);
  const std::vector<std::string> answers = batch.run();
  for (std::size_t k = 0; k < std::size(descriptors); ++k) {
    EXPECT_EQ(our_record(descriptors[k], values), answers[k]) << descriptors[k];
  }
}

// ---------------------------------------------------------------------------
// Whole layouts of the program: several fields per record, text, blanks,
// slashes, and reversion to a new record when values remain.

void expect_records(const std::string& what, const std::string& ours, const std::string& theirs,
                    int& reported) {
  if (ours == theirs || reported >= 20) return;
  ++reported;
  ADD_FAILURE() << what << "\n  ours:    '" << ours << "'\n  Fortran: '" << theirs << "'";
}

TEST(FortranDiff, LayoutsMatchTheRuntime) {
  const std::string echo =
      "(//' Number of points : ',I6/                               ' Lambda : ',F10.5/         "
      "                                      ' Sign of nonlinear term in NLS : ',F10.5/        "
      "                ' Grid dimensions : ',I5,I5/                                      ' "
      "Real axis limits: ',F10.5,' to ',F10.5/                         ' Imaginary axis "
      "limits: ',F10.5,' to ',F10.5/                    ' Delta step intervals : ',F10.5,'  "
      "',F10.5/                      ' Maximum number of loops for zero search : ',I7/        "
      "         ' Numerical zero : ',E10.2/                                       ' Ma and "
      "Ablowitz (1) or ZEP (0) : ',i5/,                         ' Carrier frequency - "
      "Hz:',f10.5//)";
  const std::string newton = "(i3,2x,i4,2x,2g13.6,2x,2g13.6,2x,g13.6)";
  std::vector<double> reals;
  for (double x : awkward_reals(-12, 12, 29)) {
    if (!at_g_switching_point("(G13.6)", x)) reals.push_back(x);
  }
  const std::vector<std::int32_t> ints = awkward_integers(31);
  std::mt19937_64 rng(37);
  auto r = [&]() -> FieldValue { return reals[rng() % reals.size()]; };
  auto i = [&]() -> FieldValue { return ints[rng() % ints.size()]; };

  std::vector<std::pair<std::string, std::vector<FieldValue>>> cases;
  for (int k = 0; k < 400; ++k) {
    cases.push_back({"(i5,4e18.10)", {i(), r(), r(), r(), r()}});
    cases.push_back({newton, {i(), i(), r(), r(), r(), r(), r()}});
  }
  for (int k = 0; k < 100; ++k) {
    cases.push_back({"(i5,2e18.10)", {i(), r(), r()}});
    cases.push_back({"(2e18.10)", {r(), r()}});
    cases.push_back({"(2E16.10)", {r(), r()}});
    cases.push_back({"(F10.5,10X,F10.5,10X,F10.5)", {r(), r(), r()}});
    cases.push_back(
        {echo, {i(), r(), r(), i(), i(), r(), r(), r(), r(), r(), r(), i(), r(), i(), r()}});
  }
  // Grid rows: reversion after 401 fields; an empty row is an empty record.
  for (std::size_t n : {1000, 1000, 401, 402, 1, 0}) {
    std::vector<FieldValue> row;
    for (std::size_t k = 0; k < n; ++k) row.push_back(r());
    cases.push_back({"(401d16.8)", row});
  }
  // Text, blanks and slashes after the last value, and layouts with no value.
  const std::string minima =
      "(/' Number of minima found in grid =',I5//                  ' Real Part          "
      "Imaginary Part         Modulus'/)";
  const std::string spine_minima =
      "(/' Number of Spine minima found in grid =',I5//            ' Real Part          "
      "Imaginary Part         Imag(Main)'/)";
  for (int k = 0; k < 20; ++k) {
    cases.push_back({minima, {i()}});
    cases.push_back({spine_minima, {i()}});
    cases.push_back({"('Compute Main Spectrum Grid: Integer value of Imag(Lambda) is',i5,' of',i5)",
                     {i(), i()}});
    cases.push_back({"(' Searching for minimum number',I5)", {i()}});
  }
  cases.push_back({"(//' Searching for Main Spectrum eigenvalues with Newton  iteration'//)", {}});
  cases.push_back({"(I5)", {std::int32_t{3}, std::int32_t{-4}, std::int32_t{100000}}});

  OracleBatch batch;
  for (const auto& [layout, values] : cases) batch.layout(layout, values);
  const std::vector<std::string> answers = batch.run();
  int reported = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::string what = cases[k].first;
    for (const FieldValue& v : cases[k].second) {
      if (const auto* x = std::get_if<double>(&v)) what += " " + describe(*x);
    }
    expect_records(what, format(Layout(cases[k].first), cases[k].second), answers[k], reported);
  }
}

// ---------------------------------------------------------------------------
// Free-form records against the runtime's list-directed output.

TEST(FortranDiff, FreeFormItemsMatchTheRuntime) {
  const std::vector<double> reals = awkward_reals(-20, 20, 17);
  const std::vector<std::int32_t> ints = awkward_integers(19);
  std::mt19937_64 rng(23);
  std::vector<std::vector<FreeItem>> records;
  for (std::int32_t i : ints) records.push_back({i});
  for (double x : reals) records.push_back({x});
  for (double x : reals) {
    const double y = reals[rng() % reals.size()];
    if (!complex_deviates(FreeComplex{x, y})) records.push_back({FreeComplex{x, y}});
  }
  // The records of the program's console: text items touch, other items are
  // separated by one blank.
  for (std::size_t k = 0; k + 2 < reals.size(); k += 37) {
    const auto i = static_cast<std::int32_t>(k % 40);
    records.push_back({"input potential", i, reals[k], reals[k + 1]});
    records.push_back({" deltax", reals[k], " S", reals[k + 1], " lambda", reals[k + 2]});
    records.push_back({"**** No eigenvalue found after ", i, " iterations"});
  }
  records.push_back({" Beginning of execution of program quornavel"});
  records.push_back({" "});
  records.push_back({" Number of points in input series", std::int32_t{32768}});
  records.push_back({" Length of input series", 6.283185307179586});
  records.push_back({"In Read", "Out Read"});

  OracleBatch batch;
  for (const auto& items : records) batch.list(items);
  const std::vector<std::string> answers = batch.run();
  int reported = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    std::string what = "record of";
    for (const FreeItem& item : records[k]) {
      if (const auto* r = std::get_if<double>(&item)) what += " " + describe(*r);
      if (const auto* c = std::get_if<FreeComplex>(&item)) {
        what += " (" + describe(c->re) + ", " + describe(c->im) + ")";
      }
    }
    expect_records(what, free_record(records[k]), answers[k], reported);
  }
}

}  // namespace
}  // namespace quornavel::textio

#else

TEST(FortranDiff, NeedsAFortranCompiler) { GTEST_SKIP() << "no Fortran compiler was found"; }

#endif  // QUORNAVEL_FORTRAN_ORACLE

namespace quornavel::textio {
namespace {

// Our rule on the classes left out of the comparison above.
TEST(RuntimeDeviations, GeneralDecidesOnTheRoundedValue) {
  // The binary64 nearest 99.99995 lies below it and rounds to 99.9999; the
  // runtime writes "  100.000    ".
  EXPECT_EQ(format(Layout("(G13.6)"), {99.99995}), "  99.9999    \n");
  EXPECT_EQ(format(Layout("(G13.6)"), {-99.99995}), " -99.9999    \n");
  EXPECT_EQ(format(Layout("(G13.6)"), {99999.95}), "  99999.9    \n");
}

TEST(RuntimeDeviations, ComplexPartsAreWrittenAsRealItems) {
  // The runtime writes 18 significant digits in these parts and spells an
  // infinity "Inf".
  auto complex = [](double re, double im) {
    std::string s;
    render_free_complex(s, re, im);
    return s;
  };
  EXPECT_EQ(complex(1e-5, -1e20),
            std::string(3, ' ') + "(1.0000000000000001E-005,-1.0000000000000000E+020)");
  EXPECT_EQ(complex(2.5, 1e17),
            std::string(9, ' ') + "(2.5000000000000000,1.0000000000000000E+017)");
  EXPECT_EQ(
      complex(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()),
      std::string(33, ' ') + "(Infinity,-Infinity)");
  EXPECT_EQ(complex(std::nan(""), 0.5), std::string(28, ' ') + "(NaN,0.50000000000000000)");
}

}  // namespace
}  // namespace quornavel::textio
