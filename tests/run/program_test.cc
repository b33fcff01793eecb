// The run sequence end to end, in process and as the built executable, each
// run in its own directory: the console up to the end of the input stage,
// the exit status, and the one line on standard error when the input is
// refused.
#include "run/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "input/read_in.h"
#include "support/input_files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

// The opening records and those of the input stage for the files below,
// worked out from the record rules: a free-form record starts with a blank,
// an integer takes 11 columns, a real 17 significant digits in 20 columns and
// five blanks (25 in all), text after text touches; then the parameter echo
// with its two empty records at each end.
const char* const kSmallCaseConsole =
    "  Beginning of execution of program quornavel\n"
    " In Read\n"
    "  Number of points in input series           2\n"
    "  Length of input series   1.0000000000000000     \n"
    " input potential           1  0.50000000000000000       0.25000000000000000     \n"
    " input potential           2  -1.0000000000000000        0.0000000000000000     \n"
    "  deltax  0.50000000000000000       S  -1.0000000000000000       lambda   "
    "1.0000000000000000     \n"
    "\n"
    "\n"
    " Number of points :      2\n"
    " Lambda :    1.00000\n"
    " Sign of nonlinear term in NLS :   -1.00000\n"
    " Grid dimensions :     5    3\n"
    " Real axis limits:   -2.00000 to    2.00000\n"
    " Imaginary axis limits:    0.25000 to    1.00000\n"
    " Delta step intervals :    1.00000     0.37500\n"
    " Maximum number of loops for zero search :      10\n"
    " Numerical zero :   0.10E-09\n"
    " Ma and Ablowitz (1) or ZEP (0) :     1\n"
    " Carrier frequency - Hz:1500.00000\n"
    "\n"
    "\n"
    " Out Read\n";

const char* const kOpening =
    "  Beginning of execution of program quornavel\n"
    " In Read\n";

class ProgramTest : public test::TempDirTest {
 protected:
  void write_small_case() {
    write_file(kSignalFile, test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}}));
    write_file(kParameterFile, test::ParameterFile().text());  // lambda 1, S -1, 5 x 3 grid
  }

  test::ProcessResult run_executable() const {
    return test::run_process(QUORNAVEL_EXE, dir().path());
  }

  // The console up to and including the record "Out Read" (all of it when
  // there is no such record): later stages are pinned by their own tests.
  static std::string up_to_out_read(const std::string& console) {
    const std::size_t end = console.find(" Out Read\n");
    return end == std::string::npos ? console : console.substr(0, end + 10);
  }
};

TEST_F(ProgramTest, SmallCaseConsoleUpToOutRead) {
  write_small_case();
  textio::StringSink console;
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  const int status = run_program(console, dir().path(), errors);
  const long error_bytes = std::ftell(errors);
  std::fclose(errors);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(error_bytes, 0);
  EXPECT_EQ(up_to_out_read(console.text()), kSmallCaseConsole);
}

TEST_F(ProgramTest, ExecutableRunsTheSmallCase) {
  write_small_case();
  const test::ProcessResult r = run_executable();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(up_to_out_read(r.out), kSmallCaseConsole);
}

// A refused input: a non-zero exit status, exactly one line on standard
// error naming the file first and then the problem, and the console as it
// stood.  One more than each limit of the data model is refused with a
// message that names the limit.
struct Refusal {
  const char* what;
  std::string signal;  // no file at all when empty
  test::ParameterFile params;
  std::string console;
  const char* file;
  const char* problem;
};

TEST_F(ProgramTest, RefusedInputStopsTheRunWithOneLineOnStandardError) {
  const std::string two_samples = test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}});
  const std::string console_after_samples =
      std::string(kSmallCaseConsole).substr(0, std::string(kSmallCaseConsole).find("  deltax"));
  std::string three_announced = console_after_samples;
  three_announced.replace(three_announced.find("           2\n"), 13, "           3\n");
  test::ParameterFile big_nx;
  big_nx.nx = "4002";
  test::ParameterFile big_ny;
  big_ny.ny = "4002";
  test::ParameterFile huge_ny;
  huge_ny.ny = "99999";
  test::ParameterFile bad_lambda;
  bad_lambda.lambda = "one";
  const Refusal cases[] = {
      {"missing signal file", "", {}, kOpening, kSignalFile, "No such file"},
      {"fewer samples than npts",
       test::signal_file("3", "1.0", {{0.5, 0.25}, {-1, 0}}),
       {},
       three_announced,
       kSignalFile,
       "end of file"},
      {"npts above 32768",
       test::signal_file("32769", "1.0", {}),
       {},
       kOpening,
       kSignalFile,
       "the number of samples 32769 exceeds the limit of 32768"},
      {"a bad number", two_samples, bad_lambda, console_after_samples, kParameterFile, "line 1"},
      {"nx above 4001", two_samples, big_nx, console_after_samples, kParameterFile,
       "nx = 4002 exceeds the limit of 4001 grid points"},
      {"ny above 4001", two_samples, big_ny, console_after_samples, kParameterFile,
       "ny = 4002 exceeds the limit of 4001 grid points"},
      {"ny of five digits", two_samples, huge_ny, console_after_samples, kParameterFile,
       "ny = 99999 exceeds the limit"},
  };
  for (const Refusal& c : cases) {
    const test::TempDir run_dir;
    if (!c.signal.empty()) run_dir.write(kSignalFile, c.signal);
    run_dir.write(kParameterFile, c.params.text());
    const test::ProcessResult r = test::run_process(QUORNAVEL_EXE, run_dir.path());
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_LT(r.status, 128) << c.what << ": ended by a signal";
    EXPECT_EQ(r.out, c.console) << c.what;
    ASSERT_FALSE(r.err.empty()) << c.what;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("quornavel: " + std::string(c.file) + ": ", 0), 0u)
        << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << c.what << ": " << r.err;
    // A missing input file is reported, never created.
    if (c.signal.empty()) {
      EXPECT_FALSE(run_dir.exists(kSignalFile));
    }
  }
}

TEST_F(ProgramTest, MissingParameterFileAfterTheSignalWasRead) {
  write_file(kSignalFile, test::signal_file("2", "1.0", {{0.5, 0.25}, {-1, 0}}));
  const test::ProcessResult r = run_executable();
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(
      r.out,
      std::string(kSmallCaseConsole).substr(0, std::string(kSmallCaseConsole).find("  deltax")));
  EXPECT_NE(r.err.find(kParameterFile), std::string::npos) << r.err;
  EXPECT_FALSE(dir().exists(kParameterFile));
}

}  // namespace
}  // namespace quornavel
