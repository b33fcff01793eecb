// The executable against hostile input and failing output, each run in its
// own directory: it either runs to its closing banner, or stops with one line
// on standard error naming the file and a non-zero status, and in both cases
// leaves every file it did not get to as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "input/read_in.h"
#include "run/program.h"
#include "support/input_files.h"
#include "support/output_files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

namespace fs = std::filesystem;

using test::kOutputFiles;
using Output = test::OutputFileName;

const char* const kClosingBanner = "  End of execution of program quornvel\n";

// On this grid the run finds eigenvalues and spine candidates, so that every
// output file receives records.
test::ParameterFile parameters() { return test::plane_wave_parameters(31, 21, 30); }

std::string earlier(const std::string& name) { return "earlier " + name + "\n"; }

// The text of `text` with every line feed preceded by a carriage return.
std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class FaultTest : public test::TempDirTest {
 protected:
  // The files of a run of the standard case that nothing disturbs.
  static const std::map<std::string, std::string>& reference() {
    static const std::map<std::string, std::string> files = [] {
      const test::TempDir run_dir;
      run_dir.write(kSignalFile, test::plane_wave_signal(32));
      run_dir.write(kParameterFile, parameters().text());
      const test::ProcessResult r = test::run_process(QUORNAVEL_EXE, run_dir.path());
      EXPECT_EQ(r.status, 0) << r.err;
      std::map<std::string, std::string> out;
      out["console"] = r.out;
      for (const Output& o : kOutputFiles) {
        out[o.name] = run_dir.read(o.name);
        EXPECT_FALSE(out[o.name].empty()) << o.name;
      }
      return out;
    }();
    return files;
  }

  // Outputs of an earlier run, which a later run must not destroy.
  static void write_earlier_outputs(const test::TempDir& d) {
    for (const Output& o : kOutputFiles) d.write(o.name, earlier(o.name));
  }

  // The one line on standard error of a refused run names `file` first.
  static void expect_one_line_naming(const test::ProcessResult& r, const std::string& file,
                                     const std::string& what) {
    EXPECT_NE(r.status, 0) << what;
    EXPECT_LT(r.status, 128) << what << ": ended by a signal";
    ASSERT_FALSE(r.err.empty()) << what;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("quornavel: " + file + ": ", 0), 0u) << what << ": " << r.err;
    EXPECT_EQ(r.out.find(kClosingBanner), std::string::npos) << what;
  }
};

// ---------------------------------------------------------------------------
// Output that cannot be written.

// Each output in turn cannot be written; one test per file, so that the runs
// spread over the processors.
class UnwritableOutputTest : public FaultTest, public testing::WithParamInterface<Output> {};

TEST_P(UnwritableOutputTest, StopsTheRunAndLeavesTheOtherFilesWhole) {
  const auto& ref = reference();
  const Output& target = GetParam();
  struct Way {
    const char* what;
    const char* problem;
    void (*make)(const fs::path&);
  };
  const Way ways[] = {
      {"a directory of that name", "Is a directory",
       [](const fs::path& p) { fs::create_directory(p); }},
      {"a link to /dev/full", "No space left on device",
       [](const fs::path& p) { fs::create_symlink("/dev/full", p); }},
  };
  for (const Way& way : ways) {
    const std::string what = std::string(target.name) + " is " + way.what;
    const test::TempDir run_dir;
    run_dir.write(kSignalFile, test::plane_wave_signal(32));
    run_dir.write(kParameterFile, parameters().text());
    write_earlier_outputs(run_dir);
    fs::remove(run_dir / target.name);
    way.make(run_dir / target.name);

    const test::ProcessResult r = test::run_process(QUORNAVEL_EXE, run_dir.path());
    expect_one_line_naming(r, target.name, what);
    EXPECT_NE(r.err.find(way.problem), std::string::npos) << what << ": " << r.err;
    // The console stands as it was when the run stopped.
    EXPECT_EQ(ref.at("console").rfind(r.out, 0), 0u) << what;
    // Files of the stages before are complete; any other holds either its
    // complete records or the earlier content, never a part or nothing.
    for (const Output& o : kOutputFiles) {
      if (o.name == target.name) continue;
      const std::string content = run_dir.read(o.name);
      if (o.stage < target.stage) {
        EXPECT_EQ(content, ref.at(o.name)) << what << ": " << o.name;
      } else {
        EXPECT_TRUE(content == ref.at(o.name) || content == earlier(o.name))
            << what << ": " << o.name << " holds '" << content.substr(0, 80) << "'";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachOutput, UnwritableOutputTest, testing::ValuesIn(kOutputFiles),
                         [](const testing::TestParamInfo<Output>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

// The run directory's lock file cannot be made: the run stops before it
// reads anything, rather than at its first output after the grid.
TEST_F(FaultTest, ReadOnlyDirectoryStopsBeforeTheInputIsRead) {
  write_file(kSignalFile, test::plane_wave_signal(32));
  write_file(kParameterFile, parameters().text());
  ::chmod(dir().path().c_str(), 0555);
  const std::string probe = (dir() / "probe").string();
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) {
    // Running as root: permissions are not enforced.
    ::close(fd);
    ::unlink(probe.c_str());
    ::chmod(dir().path().c_str(), 0755);
    GTEST_SKIP() << "a read-only directory can be written here (root)";
  }
  const test::ProcessResult r = test::run_process(QUORNAVEL_EXE, dir().path());
  ::chmod(dir().path().c_str(), 0755);
  expect_one_line_naming(r, ".quornavel.lock", "read-only directory");
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(FaultTest, FullStandardOutputStopsTheRunBeforeAnyFile) {
  write_file(kSignalFile, test::plane_wave_signal(32));
  write_file(kParameterFile, parameters().text());
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  textio::Console console(full);
  const int status = run_program(console, dir().path(), errors);
  std::rewind(errors);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, errors), nullptr);
  std::fclose(errors);
  std::fclose(full);
  EXPECT_NE(status, 0);
  EXPECT_EQ(std::string(line).rfind("quornavel: standard output: ", 0), 0u) << line;
  for (const Output& o : kOutputFiles) EXPECT_FALSE(dir().exists(o.name)) << o.name;
}

// ---------------------------------------------------------------------------
// Hostile input.  A case either runs to the closing banner (`file` null) or
// is refused by `file` with `problem` in the message; a refusal leaves the
// outputs of an earlier run as they were.

struct InputCase {
  const char* what;
  std::string signal;
  std::string params;
  const char* file;
  const char* problem;
};

TEST_F(FaultTest, HostileInputRunsOrIsRefusedWithOneLine) {
  const std::string good_signal = test::plane_wave_signal(32);
  const std::string good_params = parameters().text();
  const std::string megabyte(1 << 20, ' ');
  std::string binary =
      "\x7f"
      "ELF\x02\x01\x01";
  binary += std::string(9, '\0') + "\n";
  for (int k = 0; k < 512; ++k) binary += static_cast<char>((k * 37 + 11) & 0xff);
  auto params_with = [](auto change) {
    test::ParameterFile p = parameters();
    change(p);
    return p.text();
  };
  const std::string two = "h\n2\n1.0\n";  // a signal of two samples, up to its first sample

  const InputCase cases[] = {
      {"empty signal file", "", good_params, kSignalFile, "end of file"},
      {"empty parameter file", good_signal, "", kParameterFile, "end of file"},
      {"binary signal file", binary, good_params, kSignalFile, "line 2: expected an integer"},
      {"binary parameter file", good_signal, binary, kParameterFile, "line 1: expected a real"},
      {"truncated between the parts of a sample", two + "1.0 2.0\n0.5", good_params, kSignalFile,
       "end of file while reading sample 2"},
      {"truncated inside a number", two + "1.0 2.0\n0.5 2.5e", good_params, kSignalFile,
       "line 5: expected a real number (sample 2)"},
      {"a length of 1e999", "h\n2\n1e999\n1 0\n1 0\n", good_params, kSignalFile,
       "out of the range"},
      {"a sample of -1e999", two + "1 0\n-1e999 0\n", good_params, kSignalFile, "out of the range"},
      {"lambda of 1e999", good_signal, params_with([](auto& p) { p.lambda = "1e999"; }),
       kParameterFile, "line 1: the real number"},
      {"a count of 1e999", "h\n1e999\n1.0\n", good_params, kSignalFile, "expected an integer"},
      {"NaN sample", two + "NaN 0\n1 0\n", good_params, kSignalFile, "found 'NaN'"},
      {"Inf length", "h\n2\nInf\n1 0\n1 0\n", good_params, kSignalFile, "found 'Inf'"},
      {"nan xmin", good_signal, params_with([](auto& p) { p.xmin = "nan"; }), kParameterFile,
       "line 3: expected a real"},
      {"-Infinity carrier", good_signal, params_with([](auto& p) { p.carrier = "-Infinity"; }),
       kParameterFile, "line 14: expected a real"},
      {"a sample token of a megabyte", two + std::string(1 << 20, '7') + "x 0\n1 0\n", good_params,
       kSignalFile, "line 4: expected a real number (sample 1)"},
      // Accepted, and run as defined.
      {"huge finite values", "h\n2\n1e300\n1e300 -1e300\n1e-300 0\n",
       params_with([](auto& p) { p.lambda = "1e300"; }), nullptr, nullptr},
      {"a header line of a megabyte", "x" + megabyte + good_signal.substr(good_signal.find('\n')),
       good_params, nullptr, nullptr},
      {"a sample line of a megabyte", two + megabyte + "1 0" + megabyte + "\n1 0\n", good_params,
       nullptr, nullptr},
      {"a parameter comment of a megabyte", good_signal,
       params_with([](auto& p) { p.lambda = "1.             " + std::string(1 << 20, 'c'); }),
       nullptr, nullptr},
      {"negative npts", "h\n-5\n1.0\n", good_params, nullptr, nullptr},
      {"negative nx", good_signal, params_with([](auto& p) { p.nx = "  -31"; }), nullptr, nullptr},
      {"negative ny", good_signal, params_with([](auto& p) { p.ny = "-9999"; }), nullptr, nullptr},
  };
  for (const InputCase& c : cases) {
    const test::TempDir run_dir;
    run_dir.write(kSignalFile, c.signal);
    run_dir.write(kParameterFile, c.params);
    write_earlier_outputs(run_dir);
    const test::ProcessResult r = test::run_process(QUORNAVEL_EXE, run_dir.path());
    if (c.file == nullptr) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_NE(r.out.find(kClosingBanner), std::string::npos) << c.what;
      continue;
    }
    expect_one_line_naming(r, c.file, c.what);
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << c.what << ": " << r.err;
    EXPECT_LT(r.err.size(), 300u) << c.what << ": " << r.err.substr(0, 300);
    for (const Output& o : kOutputFiles) {
      EXPECT_EQ(run_dir.read(o.name), earlier(o.name)) << c.what << ": " << o.name;
    }
  }
}

TEST_F(FaultTest, WindowsLineEndsReadAsUnixOnes) {
  const auto& ref = reference();
  write_file(kSignalFile, with_crlf(test::plane_wave_signal(32)));
  write_file(kParameterFile, with_crlf(parameters().text()));
  const test::ProcessResult r = test::run_process(QUORNAVEL_EXE, dir().path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ref.at("console"));
  for (const Output& o : kOutputFiles) EXPECT_EQ(read_file(o.name), ref.at(o.name)) << o.name;
}

// ---------------------------------------------------------------------------
// The limits of the data model: the largest input runs (one more is refused:
// tests/run/program_test.cc).

TEST_F(FaultTest, LargestSignalRuns) {
  write_file(kSignalFile, test::plane_wave_signal(32768));
  test::ParameterFile p = parameters();
  p.nx = "3";
  p.ny = "3";
  p.maxloops = "3";
  write_file(kParameterFile, p.text());
  const test::ProcessResult r = test::run_process(QUORNAVEL_EXE, dir().path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Number of points in input series       32768\n"), std::string::npos);
  EXPECT_NE(r.out.find(kClosingBanner), std::string::npos);
}

// Some seconds and half a gigabyte of files in an optimised build; labelled
// "large" and left out of the sanitizer run (tests/CMakeLists.txt).
TEST(LargestInput, GridOf4001By4001Runs) {
  const test::TempDir run_dir;
  run_dir.write(kSignalFile, "largest grid\n1\n1.0\n1.0 0.0\n");
  test::ParameterFile p;
  p.nx = "4001";
  p.ny = "4001";
  p.grid_out = "0";
  run_dir.write(kParameterFile, p.text());
  const test::ProcessResult r = test::run_process(QUORNAVEL_EXE, run_dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(kClosingBanner), std::string::npos);
  // One record per K1 on the real axis; per K1, 4001 values of 16 columns in
  // ten records (nine of 401 and one of 392).
  const std::string floquet = run_dir.read("Floquet_Real_Wavenumber.dat");
  EXPECT_EQ(std::count(floquet.begin(), floquet.end(), '\n'), 4001);
  EXPECT_EQ(fs::file_size(run_dir / "Imag_Spine_Coordinates.dat"), 4001u * (4001u * 16u + 10u));
}

}  // namespace
}  // namespace quornavel
