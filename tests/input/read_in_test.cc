// The input stage on files in a temporary directory: what it stores in the
// shared records, what it echoes, and the input it refuses.
#include "input/read_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/input_files.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "textio/io_error.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

using Samples = std::vector<std::pair<double, double>>;

// Drives the input stage end to end: each test writes a signal file and a parameter file into a
// temporary directory, runs read_in on a fresh run, then checks the stored records, the echoed
// console text or the error raised. The helpers share console_ and run_, so write the files before
// running the stage, and read the console before the next run clears it. References taken from
// run_stage point into run_ and die when the next call replaces it.
class ReadInTest : public test::TempDirTest {
 protected:
  void write_inputs(const std::string& signal, const test::ParameterFile& params) {
    write_file(kSignalFile, signal);
    write_file(kParameterFile, params.text());
  }

  // Runs the stage on a fresh run; returns it for the records.
  quornavel::Run& run_stage() {
    // Without this, a second run in the same test would append to the first one's echo, and
    // comparisons of whole console texts would fail.
    console_.clear();
    run_.emplace(console_, dir().path());
    read_in(*run_);
    return *run_;
  }

  // Only IoError counts as a refusal; any other exception escapes to the test framework. If the
  // input is accepted, the failure is recorded but the calling test goes on.
  std::string read_error() {
    try {
      run_stage();
    } catch (const IoError& e) {
      return e.what();
    }
    ADD_FAILURE() << "read_in accepted the input";
    return "";
  }

  std::vector<std::string> console_lines() const { return test::lines_of(console_.text()); }

  // Line n (1-based) of the parameter echo, the last 15 console lines.
  std::string echo_line(int n) const {
    // Counting from the end keeps n independent of how many sample lines come before. With 40
    // console lines, n = 12 gives index 40 − 15 + 12 − 1 = 36.
    const std::vector<std::string> lines = console_lines();
    return lines.at(lines.size() - 15 + static_cast<std::size_t>(n) - 1);
  }

  // Declared before run_, which is built on it, so that the run is destroyed first.
  textio::StringSink console_;
  std::optional<quornavel::Run> run_;
};

TEST_F(ReadInTest, ScalesTheSignalCellByCell) {
  // lambda = 1, S = -1, L = 1, one sample q = (1, 2).
  test::ParameterFile p;
  write_inputs(test::signal_file("1", "1.0", {{1, 2}}), p);
  const Segnale& seg = run_stage().shared.segnale;
  EXPECT_EQ(seg.npts, 1);
  EXPECT_EQ(seg.deltax, 1.0);
  ASSERT_EQ(seg.u.size(), 1u);
  EXPECT_EQ(seg.u[0].re, 1.0);
  EXPECT_EQ(seg.u[0].im, 2.0);
  EXPECT_EQ(seg.v[0].re, -1.0);
  EXPECT_EQ(seg.v[0].im, 2.0);
  // u·v = (1 + 2i)(−1 + 2i) = −5: v is S times the conjugate of u, so the product is S·|u|² and
  // its imaginary part cancels.
  EXPECT_EQ(seg.uv[0].re, -5.0);
  EXPECT_EQ(seg.uv[0].im, 0.0);

  // lambda = 2, S = +1, L = 3 over two cells: sigma = lambda·deltax = 3.
  p.lambda = "2.";
  p.s = "1.";
  write_inputs(test::signal_file("2", "3", {{1, -2}, {0.5, 0}}), p);
  // This run replaces the one seg refers to, so seg must not be read from here on.
  const Segnale& seg2 = run_stage().shared.segnale;
  EXPECT_EQ(seg2.deltax, 1.5);
  EXPECT_EQ(seg2.u[0].re, 3.0);
  EXPECT_EQ(seg2.u[0].im, -6.0);
  EXPECT_EQ(seg2.v[0].re, 3.0);
  EXPECT_EQ(seg2.v[0].im, 6.0);
  // |u|² = 3² + 6² = 45, positive now that S = +1.
  EXPECT_EQ(seg2.uv[0].re, 45.0);
  EXPECT_EQ(seg2.uv[0].im, 0.0);
  EXPECT_EQ(seg2.u[1].re, 1.5);
  EXPECT_EQ(seg2.uv[1].re, 2.25);
}

TEST_F(ReadInTest, FillsTheSharedRecords) {
  test::ParameterFile p;
  p.lambda = "2.";
  p.maxloops = "7";
  p.tol = "25";  // no point: 25e-10
  p.grid_out = "1";
  p.carrier = "193.4e12";
  write_inputs(test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}}), p);
  const SharedRecords& sh = run_stage().shared;
  EXPECT_EQ(sh.costanti.lambda, 2.0);
  EXPECT_EQ(sh.costanti.carrier, 193.4e12);
  // The real axis is not scaled: xmin stays −2 although lambda is 2.
  EXPECT_EQ(sh.disc.xmin, -2.0);
  // The step divides by nx − 1 = 4 intervals, not by the 5 columns.
  EXPECT_EQ(sh.disc.dx, 1.0);
  EXPECT_EQ(sh.disc.ymin, 0.5);  // lambda·0.25
  EXPECT_EQ(sh.disc.dy, 0.75);   // (lambda·1 − lambda·0.25)/2
  EXPECT_EQ(sh.disc.nx, 5);
  EXPECT_EQ(sh.disc.ny, 3);
  EXPECT_EQ(sh.newton.maxloops, 7);
  EXPECT_EQ(sh.newton.tol, 25e-10);
  EXPECT_EQ(sh.grid.grid_out, 1);
  EXPECT_EQ(sh.segnale.deltax, 0.5);
}

// The reader alone, as another program takes the inputs: the same records,
// the ends of the grid that the records keep only as steps, and no echo.
TEST_F(ReadInTest, PlainInputsForOtherPrograms) {
  test::ParameterFile p;
  p.lambda = "2.";
  p.s = "1.";
  p.xmax = "3.5";
  p.ymax = "1.25";
  p.ma_flag = "0";
  p.option = "4";
  write_inputs(test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}}), p);
  const SharedRecords& sh = run_stage().shared;
  const Inputs in = read_inputs(dir().path());
  EXPECT_EQ(in.xmax, 3.5);
  EXPECT_EQ(in.ymax, 2.5);  // lambda·1.25, as ymin is scaled
  EXPECT_EQ(in.s, 1.0);
  EXPECT_EQ(in.ma_flag, 0);
  EXPECT_EQ(in.option, 4);
  EXPECT_EQ(in.lambda, sh.costanti.lambda);
  // A byte comparison is stricter than ==, since it would also tell 0.0 from −0.0.
  EXPECT_EQ(std::memcmp(&in.disc, &sh.disc, sizeof in.disc), 0);
  ASSERT_EQ(in.segnale.uv.size(), 2u);
  EXPECT_EQ(in.segnale.uv[1].re, sh.segnale.uv[1].re);

  textio::StringSink echo;
  read_inputs(dir().path(), echo);
  // console_ still holds the output of run_stage above, so equality also shows that the stage
  // prints nothing beyond the reader's echo.
  EXPECT_EQ(echo.text(), console_.text());
}

TEST_F(ReadInTest, LambdaScalesTheImaginaryAxisOfTheEcho) {
  test::ParameterFile p;
  p.lambda = "2.";
  p.ymin = "0.5";
  p.ymax = "1.5";
  p.ny = "3";
  write_inputs(test::signal_file("1", "1.0", {{1, 0}}), p);
  const Disc& disc = run_stage().shared.disc;
  EXPECT_EQ(disc.ymin, 1.0);
  // Scaled limits 1 and 3 over ny − 1 = 2 intervals give a step of 1.
  EXPECT_EQ(disc.dy, 1.0);
  EXPECT_EQ(echo_line(8), " Imaginary axis limits:    1.00000 to    3.00000");
  EXPECT_EQ(echo_line(9), " Delta step intervals :    1.00000     1.00000");
}

TEST_F(ReadInTest, EchoesTheFirstTwentySamplesUnscaled) {
  test::ParameterFile p;
  p.lambda = "3.";
  // 20 samples just fill the echo, while 25 go past it; both must end on sample 20.
  for (int n : {20, 25}) {
    Samples samples;
    for (int i = 1; i <= n; ++i) samples.push_back({i, -0.5 * i});
    write_inputs(test::signal_file(std::to_string(n), "2.0", samples), p);
    const Segnale& seg = run_stage().shared.segnale;
    std::vector<std::string> echoed;
    for (const std::string& line : console_lines()) {
      if (line.rfind(" input potential", 0) == 0) echoed.push_back(line);
    }
    ASSERT_EQ(echoed.size(), 20u) << n << " samples";
    EXPECT_EQ(echoed.back(),
              " input potential          20   20.000000000000000       -10.000000000000000     ");
    // Every sample is stored and scaled, echoed or not: sigma = 3·2/n.
    ASSERT_EQ(seg.u.size(), static_cast<std::size_t>(n));
    // The grouping repeats the order of the stage's roundings. 2/25 is not exact in binary, so
    // another order could change the last bit and break the exact comparison.
    EXPECT_EQ(seg.u.back().re, (3.0 * (2.0 / n)) * n);
  }
}

TEST_F(ReadInTest, HeaderLineNeverMatters) {
  const test::ParameterFile p;
  std::string reference;
  for (const char* header : {"", "3 1.0 garbage, / 2*", "\t"}) {
    write_inputs(test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}}, header), p);
    const Segnale& seg = run_stage().shared.segnale;
    EXPECT_EQ(seg.npts, 2) << "'" << header << "'";
    EXPECT_EQ(seg.u[1].re, -0.5) << "'" << header << "'";
    // The first header's console text becomes the reference, which the later headers must
    // reproduce in full.
    if (reference.empty()) reference = console_.text();
    EXPECT_EQ(console_.text(), reference) << "'" << header << "'";
  }
}

TEST_F(ReadInTest, SampleSplitOverLinesOrWithExtraNumbers) {
  // One sample per read: re and im on two lines, or four numbers on a line
  // of which the last two are not read; an empty value keeps what the
  // sample read last held.
  write_file(kSignalFile, "header\n3\n3.0\n1.5\n-2\n4 5 6 7\n,8\n");
  write_file(kParameterFile, test::ParameterFile().text());
  const Segnale& seg = run_stage().shared.segnale;
  ASSERT_EQ(seg.u.size(), 3u);
  // Three samples over length 3.0 give deltax = 1, and the stored values equal the file's numbers,
  // so no scaling hides a misread.
  EXPECT_EQ(seg.u[0].re, 1.5);
  EXPECT_EQ(seg.u[0].im, -2.0);
  EXPECT_EQ(seg.u[1].re, 4.0);
  EXPECT_EQ(seg.u[1].im, 5.0);
  // The value kept is 4, the real part of the sample before, and not the unread 6 or 7 from that
  // line.
  EXPECT_EQ(seg.u[2].re, 4.0);
  EXPECT_EQ(seg.u[2].im, 8.0);
}

TEST_F(ReadInTest, SingleGridColumnEchoesANonFiniteStep) {
  struct Case {
    const char* xmin;
    const char* xmax;
    const char* dx;
  };
  // With nx = 1 the step divides by zero intervals: 2/0, −2/0 and 0/0 give the three texts. The
  // imaginary step stays finite.
  for (const Case& c : {Case{"-1.", "1.", "  Infinity"}, Case{"1.", "-1.", " -Infinity"},
                        Case{"1.", "1.", "       NaN"}}) {
    test::ParameterFile p;
    p.xmin = c.xmin;
    p.xmax = c.xmax;
    p.nx = "1";
    write_inputs(test::signal_file("1", "1.0", {{1, 0}}), p);
    run_stage();
    EXPECT_EQ(echo_line(9), std::string(" Delta step intervals : ") + c.dx + "     0.37500");
  }
}

TEST_F(ReadInTest, ConventionFlagIsOnlyEchoed) {
  test::ParameterFile p;
  p.ma_flag = "0";
  write_inputs(test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}}), p);
  // Copied by value, because the second run_stage call destroys the records of the first.
  const SharedRecords zep = run_stage().shared;
  std::vector<std::string> zep_lines = console_lines();
  p.ma_flag = "1";
  write_inputs(test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}}), p);
  const SharedRecords ma = run_stage().shared;
  std::vector<std::string> ma_lines = console_lines();
  ASSERT_EQ(zep_lines.size(), ma_lines.size());
  const std::size_t line12 = ma_lines.size() - 15 + 11;
  EXPECT_EQ(zep_lines[line12], " Ma and Ablowitz (1) or ZEP (0) :     0");
  EXPECT_EQ(ma_lines[line12], " Ma and Ablowitz (1) or ZEP (0) :     1");
  zep_lines.erase(zep_lines.begin() + static_cast<std::ptrdiff_t>(line12));
  ma_lines.erase(ma_lines.begin() + static_cast<std::ptrdiff_t>(line12));
  EXPECT_EQ(zep_lines, ma_lines);
  EXPECT_EQ(zep.segnale.uv[0].re, ma.segnale.uv[0].re);
  EXPECT_EQ(zep.disc.dy, ma.disc.dy);
}

TEST_F(ReadInTest, NoSamples) {
  // npts = 0: nothing is read after the length, and deltax = L/0.
  write_file(kSignalFile, "header\n0\n2.0\n");
  write_file(kParameterFile, test::ParameterFile().text());
  const Segnale& seg = run_stage().shared.segnale;
  EXPECT_TRUE(seg.u.empty());
  // L/npts = 2.0/0 follows floating-point division and gives infinity, so an empty signal is
  // accepted rather than refused.
  EXPECT_EQ(seg.deltax, std::numeric_limits<double>::infinity());
  EXPECT_EQ(console_lines().at(2),
            "  deltax                  Infinity  S  -1.0000000000000000       lambda   "
            "1.0000000000000000     ");
}

TEST_F(ReadInTest, CountsUpToTheLimitsAreAccepted) {
  test::ParameterFile p;
  p.nx = "4001";
  p.ny = "4001";
  // The length of 32768 samples and the 4001 grid points per axis are tested together, in one
  // accepted input.
  write_inputs(test::signal_file("32768", "1.0", Samples(32768, {0.5, -0.5})), p);
  const SharedRecords& sh = run_stage().shared;
  EXPECT_EQ(sh.segnale.u.size(), 32768u);
  EXPECT_EQ(sh.disc.nx, 4001);
  EXPECT_EQ(sh.disc.ny, 4001);
}

TEST_F(ReadInTest, RefusedInputNamesTheFileAndTheProblem) {
  struct Case {
    const char* what;
    std::string signal;
    test::ParameterFile params;
    const char* file;
    const char* problem;
  };
  test::ParameterFile bad_xmin;
  bad_xmin.xmin = "-2,5";
  test::ParameterFile no_carrier;
  no_carrier.carrier = "";
  // A valid signal for the parameter cases, so that the error can only come from the parameter
  // file.
  const std::string good = test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}});
  const Case cases[] = {
      {"fewer samples than npts",
       test::signal_file("3", "1.0", {{1, 0}, {2, 0}}),
       {},
       kSignalFile,
       "end of file"},
      {"no length", "header\n2\n", {}, kSignalFile, "line 3"},
      {"a bad sample", "header\n2\n1.0\n1 2\n1 x\n", {}, kSignalFile, "line 5"},
      {"a bad real", good, bad_xmin, kParameterFile, "line 3"},
      {"no carrier line", good, no_carrier, kParameterFile, "end of file"},
  };
  for (const Case& c : cases) {
    // Both files are rewritten for each case, so a bad file from the previous one cannot cause the
    // error.
    write_file(kSignalFile, c.signal);
    write_file(kParameterFile, c.params.text());
    const std::string message = read_error();
    // rfind from position 0 is a prefix test: the message must begin with the file name, while the
    // problem may stand anywhere in it.
    EXPECT_EQ(message.rfind(c.file, 0), 0u) << c.what << ": " << message;
    EXPECT_NE(message.find(c.problem), std::string::npos) << c.what << ": " << message;
  }
}

}  // namespace
}  // namespace quornavel
