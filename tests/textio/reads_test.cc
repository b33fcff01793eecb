// Reading values from input records: the fixed-column fields of the
// parameter file, free-form values across records, and the one-character
// read, each on a real file in a temporary directory.
#include "textio/reads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "textio/io_error.h"

namespace quornavel::textio {
namespace {

constexpr const char* kFile = "par_dst.dat";

class ReadsTest : public test::TempDirTest {
 protected:
  InputFile& open(const std::string& contents) {
    write_file(kFile, contents);
    file_.emplace(dir().path(), kFile);
    return *file_;
  }

  // The message of the IoError that `read` throws, or "" when it throws none.
  template <typename Read>
  static std::string error_of(Read read) {
    try {
      read();
    } catch (const IoError& e) {
      return e.what();
    }
    return "";
  }

 private:
  std::optional<InputFile> file_;
};

const Layout& e15() {
  static const Layout layout("(E15.10)");
  return layout;
}
const Layout& i5() {
  static const Layout layout("(I5)");
  return layout;
}

// ---------------------------------------------------------------------------
// "(E15.10)": columns 1 to 15, blanks ignored, an implied point before the
// last ten digits when the field has none.

struct RealFieldCase {
  const char* line;
  double expected;
};

class RealFieldRead : public ReadsTest, public testing::WithParamInterface<RealFieldCase> {};

TEST_P(RealFieldRead, TakesTheValueFromColumns1To15) {
  InputFile& f = open(std::string(GetParam().line) + "\n");
  const double value = read_fixed_real(f, e15(), "lambda");
  // Exact: the decimal value correctly rounded, so 25e-10 and not 25·1e-10.
  EXPECT_EQ(value, GetParam().expected) << "'" << GetParam().line << "'";
  EXPECT_EQ(std::signbit(value), std::signbit(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealFieldRead,
    testing::Values(RealFieldCase{"25", 25e-10},  // no point: the last ten digits are the fraction
                    RealFieldCase{"  -25", -25e-10},
                    RealFieldCase{"123456789012345", 12345.6789012345},
                    RealFieldCase{"25E2", 25e-8},  // the implied point comes before the exponent
                    RealFieldCase{"25.", 25.0}, RealFieldCase{"0.25", 0.25},
                    RealFieldCase{".1", 0.1}, RealFieldCase{"+.5", 0.5},
                    RealFieldCase{"1.5+3", 1500.0},  // exponent written as a sign and digits
                    RealFieldCase{"1.5-3", 1.5e-3}, RealFieldCase{"1.5D-2", 0.015},
                    RealFieldCase{"1.5d2", 150.0}, RealFieldCase{"-1.5e+02", -150.0},
                    RealFieldCase{" 1 . 5 E - 2", 0.015},  // blanks anywhere in the field
                    RealFieldCase{"", 0.0},                // an empty line reads as zero
                    RealFieldCase{"               ", 0.0}, RealFieldCase{"-0.", -0.0},
                    RealFieldCase{"2.5            comment 7.0", 2.5},  // after column 15: a comment
                    RealFieldCase{"               2.5", 0.0},  // starts in column 16: not seen
                    RealFieldCase{"3.0\r", 3.0}));             // a Windows line end

TEST_F(ReadsTest, BadRealFieldNamesFileAndLine) {
  for (const char* bad :
       {"abc", "1.5.5", "1.5x", "1e", "--1", "1.5E+", ".", "1,5", "2.5  lambda"}) {
    InputFile& f = open(std::string("1.0\n2.0\n") + bad + "\n");
    read_fixed_real(f, e15(), "lambda");
    read_fixed_real(f, e15(), "S");
    const std::string message = error_of([&] { read_fixed_real(f, e15(), "xmin"); });
    EXPECT_NE(message.find("par_dst.dat"), std::string::npos) << bad << ": " << message;
    EXPECT_NE(message.find("line 3"), std::string::npos) << bad << ": " << message;
  }
}

TEST_F(ReadsTest, RealBeyondDoublePrecisionIsRejected) {
  InputFile& f = open("1.0E999\n");
  const std::string message = error_of([&] { read_fixed_real(f, e15(), "lambda"); });
  EXPECT_NE(message.find("par_dst.dat: line 1"), std::string::npos) << message;
}

// ---------------------------------------------------------------------------
// "(I5)": columns 1 to 5.

struct IntegerFieldCase {
  const char* line;
  std::int32_t expected;
};

class IntegerFieldRead : public ReadsTest, public testing::WithParamInterface<IntegerFieldCase> {};

TEST_P(IntegerFieldRead, TakesTheValueFromColumns1To5) {
  InputFile& f = open(std::string(GetParam().line) + "\n");
  EXPECT_EQ(read_fixed_integer(f, i5(), "nx"), GetParam().expected)
      << "'" << GetParam().line << "'";
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegerFieldRead,
                         testing::Values(IntegerFieldCase{"42", 42}, IntegerFieldCase{"   42", 42},
                                         IntegerFieldCase{"-42", -42}, IntegerFieldCase{"+7", 7},
                                         IntegerFieldCase{" 4 2", 42}, IntegerFieldCase{"", 0},
                                         IntegerFieldCase{"     42", 0},  // column 6: not seen
                                         IntegerFieldCase{"4001 grid points", 4001},
                                         IntegerFieldCase{"5\r", 5}));

TEST_F(ReadsTest, BadIntegerFieldNamesFileAndLine) {
  for (const char* bad : {"1.5", "abc", "4x", "1e3", "+-1"}) {
    InputFile& f = open(std::string("3\n") + bad + "\n");
    read_fixed_integer(f, i5(), "nx");
    const std::string message = error_of([&] { read_fixed_integer(f, i5(), "ny"); });
    EXPECT_NE(message.find("par_dst.dat: line 2"), std::string::npos) << bad << ": " << message;
  }
}

// ---------------------------------------------------------------------------
// A number that runs on past the last column of its field, with no blank
// between, stops the read instead of being cut ('1.0000000000E-10' would read
// as 0.1, '  3000' as 300).  Ending in the last column is fine, and so is a
// comment after a blank.

struct OverflowCase {
  const char* line;
  bool integer;
  const char* refused;  // the number quoted in the message; null: read as `value`
  double value;
};

TEST_F(ReadsTest, NumberPastTheLastColumnIsRefusedNamingTheColumns) {
  const OverflowCase cases[] = {
      // Reals, columns 1-15.
      {"1.0000000000E-10", false, "'1.0000000000E-10'", 0},
      {"1.0000000000E-10 numerical zero", false, "'1.0000000000E-10'", 0},
      {"   -0.1234567890123", false, "'-0.1234567890123'", 0},
      {"123456789012345.", false, "'123456789012345.'", 0},
      {"1.000000000000E-5", false, "'1.000000000000E-5'", 0},
      {"1.0000000000E-5", false, nullptr, 1e-5},  // ends in column 15
      {"1.0000000000E-5 tol", false, nullptr, 1e-5},
      {"1.0E-10        tol", false, nullptr, 1e-10},
      {"2.5            7.0", false, nullptr, 2.5},  // a blank in column 15: a comment
      {"1.0000000000E-5,tol", false, nullptr, 1e-5},
      {"              5lambda", false, nullptr, 5e-10},  // a word is not the number's
      // Integers, columns 1-5.
      {"  3000", true, "'3000'", 0},
      {"  3000 ny", true, "'3000'", 0},
      {"1234567", true, "'1234567'", 0},
      {"   50.0", true, "'50.0'", 0},
      {"  300", true, nullptr, 300},  // ends in column 5
      {"  300 ny", true, nullptr, 300},
      {" 4001grid points", true, nullptr, 4001},
  };
  for (const OverflowCase& c : cases) {
    InputFile& f = open(std::string("1.0\n") + c.line + "\n");
    read_fixed_real(f, e15(), "lambda");
    double value = 0.0;
    const std::string message = error_of([&] {
      value = c.integer ? read_fixed_integer(f, i5(), "nx") : read_fixed_real(f, e15(), "tol");
    });
    if (c.refused == nullptr) {
      EXPECT_EQ(message, "") << c.line;
      EXPECT_EQ(value, c.value) << c.line;
      continue;
    }
    const std::string expected =
        c.integer ? std::string("par_dst.dat: line 2: the number ") + c.refused +
                        " (nx) runs on past column 5; an integer must end within columns 1-5"
                  : std::string("par_dst.dat: line 2: the number ") + c.refused +
                        " (tol) runs on past column 15; a real must end within columns 1-15";
    EXPECT_EQ(message, expected) << c.line;
  }
}

// A byte-order mark (some Windows editors write one) is named when it makes
// the first line unreadable; in the ignored header of a signal it is harmless.
TEST_F(ReadsTest, ByteOrderMarkIsNamedWhenItBreaksTheFirstLine) {
  InputFile& f = open(
      "\xEF\xBB\xBF"
      "1.0            lambda\n");
  const std::string message = error_of([&] { read_fixed_real(f, e15(), "lambda"); });
  EXPECT_NE(message.find("par_dst.dat: line 1: expected a real number (lambda)"), std::string::npos)
      << message;
  EXPECT_NE(message.find("UTF-8 byte-order mark"), std::string::npos) << message;

  InputFile& g = open(
      "\xEF\xBB\xBF"
      "header\n1.0\n");
  read_character(g, Layout("(1a)"), "the header");
  EXPECT_EQ(read_fixed_real(g, e15(), "lambda"), 1.0);
  const std::string later = error_of([&] { read_fixed_real(g, e15(), "S"); });
  EXPECT_EQ(later.find("byte-order"), std::string::npos) << later;
}

// ---------------------------------------------------------------------------
// Free-form input.

struct Pair {
  double a = -7.0;  // what a destination holds before the read
  double b = -7.0;
};

TEST_F(ReadsTest, FreeFormSeparators) {
  struct Case {
    const char* text;
    double a, b;
  };
  const Case cases[] = {
      {"1 2", 1, 2},
      {"  1   2  ", 1, 2},
      {"1,2", 1, 2},
      {"1 , 2", 1, 2},
      {"1\t2", 1, 2},
      {"1\n2", 1, 2},        // a sample split over two lines
      {"1,\n2", 1, 2},       // the comma belongs to the value before it
      {"\n\n1\n\n2", 1, 2},  // empty records only separate
      {"1 2 3 4\n", 1, 2},   // the rest of the line is not read
      {"25 0.5", 25, 0.5},   // no implied point in free form
      {"1.5D2 -2.5e-3", 150, -2.5e-3},
      {"1.5d+2,.5", 150, 0.5},
      {"2*3.5", 3.5, 3.5},  // r*c: r copies of c
      {"1,,", 1, -7},       // an empty value leaves its destination
      {",2", -7, 2},
      {"1,\n,2", 1, -7},
      {"2*", -7, -7},  // r*: r empty values
      {"1 /", 1, -7},  // a slash ends the read
      {"1/ 2", 1, -7},
      {"/", -7, -7},
      {"1 2\r", 1, 2},
  };
  for (const Case& c : cases) {
    InputFile& f = open(std::string(c.text) + "\n");
    Pair p;
    read_free(f, {&p.a, &p.b}, "sample 1");
    EXPECT_EQ(p.a, c.a) << "'" << c.text << "'";
    EXPECT_EQ(p.b, c.b) << "'" << c.text << "'";
  }
}

TEST_F(ReadsTest, EachFreeFormReadStartsAtTheNextRecord) {
  InputFile& f = open("3 header rest\n1 2 3 4\n5\n6 7\n");
  std::int32_t n = 0;
  read_free(f, {&n}, "the number of samples");
  EXPECT_EQ(n, 3);
  Pair p, q, r;
  read_free(f, {&p.a, &p.b}, "sample 1");  // four numbers supply one sample
  read_free(f, {&q.a, &q.b}, "sample 2");  // 5, then 6 from the next line
  EXPECT_EQ(p.a, 1);
  EXPECT_EQ(p.b, 2);
  EXPECT_EQ(q.a, 5);
  EXPECT_EQ(q.b, 6);
  const std::string message = error_of([&] { read_free(f, {&r.a, &r.b}, "sample 3"); });
  EXPECT_NE(message.find("par_dst.dat"), std::string::npos) << message;
  EXPECT_NE(message.find("end of file"), std::string::npos) << message;
  EXPECT_NE(message.find("sample 3"), std::string::npos) << message;
}

TEST_F(ReadsTest, FreeFormIntegers) {
  InputFile& f = open("2*-4\n+12\n");
  std::int32_t a = 0, b = 0, c = 0;
  read_free(f, {&a, &b}, "counts");
  read_free(f, {&c}, "count");
  EXPECT_EQ(a, -4);
  EXPECT_EQ(b, -4);
  EXPECT_EQ(c, 12);
}

TEST_F(ReadsTest, BadFreeFormValuesNameFileAndLine) {
  struct Case {
    const char* text;
    bool integer;
  };
  for (const Case& c :
       {Case{"1.5", true}, Case{"abc", true}, Case{"99999999999", true}, Case{"1.5x", false},
        Case{"1e999", false}, Case{"-1E+400", false}, Case{"0*3", false}, Case{"x*3", false}}) {
    InputFile& f = open(std::string("\n") + c.text + "\n");
    std::int32_t i = 0;
    double x = 0.0;
    const std::string message = error_of([&] {
      if (c.integer) {
        read_free(f, {&i}, "the number of samples");
      } else {
        read_free(f, {&x}, "the length of the series");
      }
    });
    EXPECT_NE(message.find("par_dst.dat: line 2"), std::string::npos) << c.text << ": " << message;
  }
}

TEST_F(ReadsTest, FreeFormAtEndOfFile) {
  for (const char* text : {"", "\n", "   \n\n", "1\n"}) {
    InputFile& f = open(text);
    Pair p;
    const std::string message = error_of([&] { read_free(f, {&p.a, &p.b}, "sample 1"); });
    EXPECT_NE(message.find("par_dst.dat"), std::string::npos) << "'" << text << "'";
    EXPECT_NE(message.find("end of file"), std::string::npos) << "'" << text << "'";
  }
}

// ---------------------------------------------------------------------------
// "(1a)": consumes one whole record.

TEST_F(ReadsTest, OneCharacterReadConsumesTheWholeRecord) {
  const Layout a("(1a)");
  InputFile& f = open("header, 1 2 3\n\n\r\n7\n");
  EXPECT_EQ(read_character(f, a, "the header line"), 'h');
  EXPECT_EQ(read_character(f, a, "the header line"), ' ');  // an empty line
  EXPECT_EQ(read_character(f, a, "the header line"), ' ');  // empty but for the CR
  std::int32_t n = 0;
  read_free(f, {&n}, "the number of samples");
  EXPECT_EQ(n, 7);
  EXPECT_EQ(f.line(), 4);
}

TEST_F(ReadsTest, LastRecordWithoutLineFeedIsARecord) {
  InputFile& f = open("1.5\n2");
  EXPECT_EQ(read_fixed_real(f, e15(), "lambda"), 1.5);
  EXPECT_EQ(read_fixed_integer(f, i5(), "nx"), 2);
  EXPECT_NE(error_of([&] { read_fixed_integer(f, i5(), "ny"); }).find("end of file"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Opening.

TEST_F(ReadsTest, MissingInputFileIsReportedAndNotCreated) {
  std::string message;
  try {
    InputFile f(dir().path(), "inp_series_dst.dat");
  } catch (const IoError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("inp_series_dst.dat"), std::string::npos) << message;
  EXPECT_FALSE(dir().exists("inp_series_dst.dat"));
}

TEST_F(ReadsTest, DirectoryAsInputFileIsReported) {
  std::filesystem::create_directory(dir() / "par_dst.dat");
  EXPECT_THROW(InputFile(dir().path(), "par_dst.dat"), IoError);
}

}  // namespace
}  // namespace quornavel::textio
