// The order of a whole run on the console: banner, the four traced stages
// each around its own records, write_out silent, then the separator and the
// closing banner, and exit status 0 whether or not an eigenvalue is found.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input/read_in.h"
#include "run/program.h"
#include "support/input_files.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

using test::lines_of;

std::size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
  std::size_t found = lines.size();
  std::size_t count = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) {
      found = i;
      ++count;
    }
  }
  EXPECT_EQ(count, 1u) << "\"" << line << "\"";
  return found;
}

class RunSequenceTest : public test::TempDirTest {
 protected:
  // q = 1 over L = 1, focusing: the simple eigenvalue i lies inside the grid
  // and is the only zero of Δ² − 1 there.
  int run(const std::string& maxloops) {
    test::ParameterFile par;
    par.xmin = "-0.5";
    par.xmax = "0.5";
    par.nx = "11";
    par.ymin = "0.53";
    par.ymax = "1.53";
    par.ny = "11";
    par.maxloops = maxloops;
    write_file(kSignalFile,
               test::signal_file("4", "1.0", {{1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}}));
    write_file(kParameterFile, par.text());
    std::FILE* errors = std::tmpfile();
    const int status = run_program(console_, dir().path(), errors);
    std::fclose(errors);
    return status;
  }

  textio::StringSink console_;
};

TEST_F(RunSequenceTest, StagesInOrderBetweenTheBanners) {
  ASSERT_EQ(run("50"), 0);
  const std::vector<std::string> lines = lines_of(console_.text());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "  Beginning of execution of program quornavel");
  EXPECT_EQ(lines[1], " In Read");

  // Each stage's first record lies between its two trace records.
  const std::vector<std::string> order = {
      " In Read",
      "  Number of points in input series           4",
      " Out Read",
      " In Grid_Main",
      "  Computing Main Spectrum grid in complex lambda plane ...",
      "  Main Spectrum grid computation complete ...",
      " Out Grid_Main",
      " In Spec_Main",
      "  Search for eigenvalues in Main Spectrum ...",
      " Searching for Main Spectrum eigenvalues with Newton  iteration",
      " Out Spec_Main",
      " In Spec_Spine",
      "  Searching for Spines in Main Spectrum ...",
      " Out Spec_Spine"};
  std::size_t previous = 0;
  for (const std::string& line : order) {
    const std::size_t at = index_of(lines, line);
    EXPECT_LT(previous, at) << "\"" << line << "\" out of order";
    previous = at;
  }
  // write_out adds nothing: after the last trace, the line of two blanks and
  // the closing banner end the console.
  ASSERT_EQ(lines.size(), previous + 3);
  EXPECT_EQ(lines[previous + 1], "  ");
  EXPECT_EQ(lines[previous + 2], "  End of execution of program quornvel");
  EXPECT_EQ(read_file("spectrum.dat").substr(27, 13), "           1\n");
}

TEST_F(RunSequenceTest, RunWithoutEigenvalueStillEndsNormally) {
  ASSERT_EQ(run("0"), 0);
  const std::string& con = console_.text();
  const std::string ending = " Out Spec_Spine\n  \n  End of execution of program quornvel\n";
  ASSERT_GE(con.size(), ending.size());
  EXPECT_EQ(con.substr(con.size() - ending.size()), ending);
  EXPECT_EQ(con.find("Searching for Main Spectrum eigenvalues"), std::string::npos);
  EXPECT_EQ(read_file("Main_Sp_Zeros.dat"), "    0\n");
  EXPECT_EQ(read_file("spectrum.dat"),
            "   1.0000000000000000     \n"
            "           0\n"
            "           0\n"
            "   0.0000000000000000     \n"
            "   0.0000000000000000     \n");
}

}  // namespace
}  // namespace quornavel
