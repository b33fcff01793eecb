// Output files keep their earlier content until the first record is written,
// and what is written survives however the file is finished.
#include "textio/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "textio/io_error.h"

namespace quornavel::textio {
namespace {

constexpr const char* kName = "Main_Sp_Zeros.dat";

class OutputFileTest : public test::TempDirTest {};

TEST_F(OutputFileTest, WithoutARecordEarlierContentStays) {
  write_file(kName, "earlier content\nof two lines\n");
  OutputFile(dir().path(), kName).close();
  EXPECT_EQ(read_file(kName), "earlier content\nof two lines\n");
  {
    OutputFile left_open(dir().path(), kName);  // completed when the run ends
  }
  EXPECT_EQ(read_file(kName), "earlier content\nof two lines\n");
}

TEST_F(OutputFileTest, FirstRecordReplacesEarlierContent) {
  write_file(kName, "a much longer earlier content\nthat must not show through\n");
  OutputFile f(dir().path(), kName);
  f.put("    1\n");
  f.put("    2\n");
  f.close();
  EXPECT_EQ(read_file(kName), "    1\n    2\n");
}

TEST_F(OutputFileTest, NewFileWithoutARecordStaysEmpty) {
  OutputFile(dir().path(), kName).close();
  ASSERT_TRUE(dir().exists(kName));
  EXPECT_EQ(read_file(kName), "");
}

TEST_F(OutputFileTest, ReopeningStartsAgainFromTheBeginning) {
  {
    OutputFile f(dir().path(), kName);
    f.put("first\nrun\n");
  }
  OutputFile f(dir().path(), kName);
  f.put("second\n");
  f.close();
  EXPECT_EQ(read_file(kName), "second\n");
}

TEST_F(OutputFileTest, LargeFileLeftOpenIsCompletedWhenDestroyed) {
  // Several times the write buffer, with a record straddling each flush.
  std::string expected;
  {
    OutputFile f(dir().path(), kName);
    for (int k = 0; k < 300000; ++k) {
      const std::string record = std::to_string(k) + "  0.10000000D+01\n";
      f.put(record);
      expected += record;
    }
  }
  EXPECT_EQ(read_file(kName), expected);
}

TEST_F(OutputFileTest, DirectoryOfThatNameIsAnIoErrorNamingTheFile) {
  std::filesystem::create_directory(dir() / kName);
  std::string message;
  try {
    OutputFile f(dir().path(), kName);
  } catch (const IoError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find(kName), std::string::npos) << message;
}

}  // namespace
}  // namespace quornavel::textio
