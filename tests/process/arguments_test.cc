// The command line: nothing, one run directory, --help, --version; anything
// else is a misuse, answered with exit status 2.
#include "process/arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quornavel::process {
namespace {

using Action = CommandLine::Action;

class ArgumentsTest : public test::TempDirTest {};

TEST_F(ArgumentsTest, EachCommandLineAndItsAction) {
  write_file("a_file", "");
  const std::string run_dir = dir().path().string();
  const std::string file = (dir() / "a_file").string();
  const std::string missing = (dir() / "missing").string();
  struct Case {
    std::vector<std::string> args;
    Action action;
    const char* problem;  // a part of the misuse message
  };
  const Case cases[] = {
      {{}, Action::kRun, ""},
      {{run_dir}, Action::kRun, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      {{file}, Action::kMisuse, "is not a directory"},
      {{missing}, Action::kMisuse, "no such directory"},
      {{run_dir, run_dir}, Action::kMisuse, "too many arguments"},
      {{"--help", run_dir}, Action::kMisuse, "too many arguments"},
      {{"--verbose"}, Action::kMisuse, "unknown option '--verbose'"},
      {{"-"}, Action::kMisuse, "unknown option '-'"},
      {{""}, Action::kMisuse, "empty argument"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv;
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const CommandLine line = parse_command_line(argv);
    std::string shown;
    for (const std::string& a : c.args) shown += "'" + a + "' ";
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_NE(line.problem.find(c.problem), std::string::npos) << shown << line.problem;
    if (c.action == Action::kRun) {
      EXPECT_EQ(line.dir, c.args.empty() ? std::filesystem::path(".") : dir().path()) << shown;
    }
  }
}

std::string text_of(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text.push_back(char(c));
  return text;
}

TEST(ArgumentsAnswer, HelpVersionAndUsage) {
  struct Case {
    CommandLine line;
    int status;
    std::string out, err;
  };
  CommandLine help;
  help.action = Action::kHelp;
  CommandLine version;
  version.action = Action::kVersion;
  CommandLine misuse;
  misuse.action = Action::kMisuse;
  misuse.problem = "unknown option '-x'";
  const Case cases[] = {
      {help, 0, "the help text\n", ""},
      {version, 0, std::string("quornavel-census ") + kVersion + "\n", ""},
      {misuse, 2, "",
       "quornavel-census: unknown option '-x'\n"
       "usage: quornavel-census [RUN_DIR]   (or --help, --version)\n"},
      {CommandLine{}, 0, "", ""},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out != nullptr && err != nullptr);
    EXPECT_EQ(answer_command_line(c.line, "quornavel-census", "the help text\n", out, err),
              c.status);
    EXPECT_EQ(text_of(out), c.out);
    EXPECT_EQ(text_of(err), c.err);
    std::fclose(out);
    std::fclose(err);
  }
  // Lines that --version adds, and only --version.
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out != nullptr && err != nullptr);
    answer_command_line(c.line, "quornavel-census", "the help text\n", out, err, "more\n");
    EXPECT_EQ(text_of(out), c.line.action == Action::kVersion ? c.out + "more\n" : c.out);
    EXPECT_EQ(text_of(err), c.err);
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace quornavel::process
