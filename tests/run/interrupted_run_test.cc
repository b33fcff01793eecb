// Runs that do not end normally, end to end on the executable: interrupted
// in the grid stage or in the middle of each large file, killed outright,
// stopped by a full disk.  Every output is then either exactly what the
// earlier run in the directory wrote or exactly what this run writes when
// nothing disturbs it, never a cut file; and the directory holds nothing
// else once a run has ended in any way but SIGKILL, or once a later run has
// gone through it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "input/read_in.h"
#include "support/child_process.h"
#include "support/input_files.h"
#include "support/output_files.h"
#include "support/temp_dir.h"

namespace quornavel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Output = test::OutputFileName;
constexpr const auto& kOutputs = test::kOutputFiles;

const char* const kInterrupted =
    "quornavel: interrupted; outputs not yet complete keep their earlier content\n";

// On these grids the run finds eigenvalues and spine candidates, so every
// output receives records.
std::string signal(int npts) { return test::plane_wave_signal(npts); }
std::string parameters(int nx, int ny) { return test::plane_wave_parameters(nx, ny, 30).text(); }

void write_at(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_at(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Inputs {
  std::string signal, parameters;
  void put(const fs::path& dir) const {
    write_at(dir / kSignalFile, signal);
    write_at(dir / kParameterFile, parameters);
  }
};

// The run before, in the directory: small, and different in every file.
const Inputs& earlier_inputs() {
  static const Inputs inputs{signal(24), parameters(23, 17)};
  return inputs;
}
// The run that is disturbed: grid files of 10 MB, written in many pieces.
const Inputs& large_inputs() {
  static const Inputs inputs{signal(32), parameters(800, 800)};
  return inputs;
}

using Files = std::map<std::string, std::string>;

Files outputs_in(const fs::path& dir) {
  Files files;
  for (const Output& o : kOutputs) {
    files[o.name] = fs::exists(dir / o.name) ? read_at(dir / o.name) : "<none>";
  }
  return files;
}

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What a run directory holds when no run is under way: the inputs and the outputs.
std::vector<std::string> settled_listing() {
  std::vector<std::string> names = {kSignalFile, kParameterFile};
  for (const Output& o : kOutputs) names.push_back(o.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string quornavel() { return QUORNAVEL_EXE; }

// Runs quornavel to its end in `dir`.
int run_to_end(const fs::path& dir) {
  test::ChildProcess run({quornavel()}, dir);
  EXPECT_TRUE(run.wait(120s)) << "quornavel did not end";
  EXPECT_EQ(run.err(), "");
  return run.status();
}

// The files of `inputs` run undisturbed.
Files undisturbed(const Inputs& inputs) {
  const test::TempDir dir;
  inputs.put(dir.path());
  EXPECT_EQ(run_to_end(dir.path()), 0);
  return outputs_in(dir.path());
}

// A directory that holds the earlier run's inputs and outputs.
Files set_up_earlier_run(const fs::path& dir) {
  earlier_inputs().put(dir);
  EXPECT_EQ(run_to_end(dir), 0);
  return outputs_in(dir);
}

// Reports the first write into the temporary of the file `name` in `dir`.
class PartialWatch {
 public:
  PartialWatch(const fs::path& dir, std::string name)
      : prefix_("." + std::move(name) + ".quornavel-partial-") {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_MODIFY);
  }
  PartialWatch(const PartialWatch&) = delete;
  PartialWatch& operator=(const PartialWatch&) = delete;
  ~PartialWatch() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    alignas(inotify_event) char buffer[8192];
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string(event->name).rfind(prefix_, 0) == 0) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  std::string prefix_;
  int fd_ = -1;
};

// ---------------------------------------------------------------------------
// Interrupted in the middle of each large file: the file keeps the earlier
// run's bytes, and so does every file its run had not completed; files that
// were complete are this run's.  The three Grid_Main files are written side
// by side, so each of the other two may or may not be complete: either way
// it is whole.

struct Cut {
  const char* file;  // being written when the signal comes
  int signal;
};

class InterruptedInAFile : public testing::TestWithParam<Cut> {};

TEST_P(InterruptedInAFile, LeavesEachOutputWholeFromOneRunOrTheOther) {
  const Cut& cut = GetParam();
  const Files fresh = undisturbed(large_inputs());
  const test::TempDir dir;
  const Files earlier = set_up_earlier_run(dir.path());
  for (const Output& o : kOutputs) ASSERT_NE(fresh.at(o.name), earlier.at(o.name)) << o.name;

  large_inputs().put(dir.path());
  PartialWatch watch(dir.path(), cut.file);
  test::ChildProcess run({quornavel()}, dir.path());
  ASSERT_TRUE(watch.wait(60s)) << cut.file << " was never started";
  run.signal(cut.signal);
  ASSERT_TRUE(run.wait(30s)) << "the interrupted run went on";

  EXPECT_EQ(run.status(), 128 + cut.signal);
  EXPECT_EQ(run.err(), kInterrupted);
  EXPECT_EQ(run.out().find("End of execution"), std::string::npos);
  const Files after = outputs_in(dir.path());
  const int cut_stage =
      std::find_if(std::begin(kOutputs), std::end(kOutputs), [&](const Output& o) {
        return std::string(o.name) == cut.file;
      })->stage;
  for (const Output& o : kOutputs) {
    const std::string name = o.name;
    if (name == cut.file) {
      EXPECT_EQ(after.at(name), earlier.at(name)) << name << " is not the earlier run's";
    } else if (o.stage == cut_stage && name.rfind("Grid_Main_", 0) == 0) {
      EXPECT_TRUE(after.at(name) == earlier.at(name) || after.at(name) == fresh.at(name))
          << name << " is cut";
    } else {
      // Complete: the files of the stages before, and the one the grid stage
      // closed before its grid files.  The spine stage's files stay open to
      // the end of the run.
      const bool complete = o.stage < cut_stage || name == "Floquet_Real_Wavenumber.dat";
      EXPECT_EQ(after.at(name), complete ? fresh.at(name) : earlier.at(name))
          << name << (complete ? " is not this run's" : " is not the earlier run's");
    }
  }
  EXPECT_EQ(listing(dir.path()), settled_listing());
}

INSTANTIATE_TEST_SUITE_P(LargeFiles, InterruptedInAFile,
                         testing::Values(Cut{"Grid_Main_Real.dat", SIGINT},
                                         Cut{"Grid_Main_Imag.dat", SIGTERM},
                                         Cut{"Grid_Main_Modulus.dat", SIGINT},
                                         Cut{"Imag_Spine_Coordinates.dat", SIGTERM},
                                         Cut{"Real_Spine_Coordinates.dat", SIGINT}),
                         [](const testing::TestParamInfo<Cut>& info) {
                           const std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------------------
// Interrupted in the grid stage, whose rows take long: the run ends within
// a few rows, and every output is the earlier run's.

TEST(InterruptedRun, InTheGridStageEndsWithinRowsAndChangesNoOutput) {
  const test::TempDir dir;
  const Files earlier = set_up_earlier_run(dir.path());
  // 16384 samples on 400 x 400 nodes: seconds of rows on any number of processors.
  const Inputs heavy{signal(16384), parameters(400, 400)};
  heavy.put(dir.path());
  test::ChildProcess run({quornavel()}, dir.path());
  const std::string first_row = "Imag(Lambda) is    1 of  400";
  for (int i = 0; i < 3000 && run.out().find(first_row) == std::string::npos; ++i) {
    ASSERT_FALSE(run.wait(10ms)) << "the run ended before it could be interrupted";
  }
  ASSERT_NE(run.out().find(first_row), std::string::npos);
  run.signal(SIGINT);
  ASSERT_TRUE(run.wait(30s)) << "the interrupted run went on";

  EXPECT_EQ(run.status(), 130);
  EXPECT_EQ(run.err(), kInterrupted);
  // It stopped in the grid, far from its last row.
  const std::string out = run.out();
  EXPECT_EQ(out.find("Out Grid_Main"), std::string::npos);
  EXPECT_EQ(out.find("Imag(Lambda) is  200 of  400"), std::string::npos);
  EXPECT_EQ(outputs_in(dir.path()), earlier);
  EXPECT_EQ(listing(dir.path()), settled_listing());
}

// ---------------------------------------------------------------------------
// Killed outright (SIGKILL, a power cut): the temporaries and the lock file
// stay behind, the outputs are whole; the next run in the directory clears
// them all, also beside a file that an output links to.

TEST(KilledRun, NextRunLeavesNothingExtra) {
  const test::TempDir dir;
  const test::TempDir elsewhere;
  set_up_earlier_run(dir.path());
  fs::rename(dir / "Real_Spine_Coordinates.dat", elsewhere / "real_spine.dat");
  fs::create_symlink(elsewhere / "real_spine.dat", dir / "Real_Spine_Coordinates.dat");
  const std::string earlier_spine = elsewhere.read("real_spine.dat");

  large_inputs().put(dir.path());
  {
    PartialWatch watch(elsewhere.path(), "real_spine.dat");
    test::ChildProcess run({quornavel()}, dir.path());
    ASSERT_TRUE(watch.wait(60s)) << "the linked file was never started";
    run.signal(SIGKILL);
    ASSERT_TRUE(run.wait(30s));
    EXPECT_EQ(run.status(), 128 + SIGKILL);
  }
  EXPECT_NE(listing(dir.path()), settled_listing());  // its leftovers
  EXPECT_EQ(listing(elsewhere.path()).size(), 2u);
  EXPECT_EQ(elsewhere.read("real_spine.dat"), earlier_spine);

  EXPECT_EQ(run_to_end(dir.path()), 0);
  EXPECT_EQ(listing(dir.path()), settled_listing());
  EXPECT_EQ(listing(elsewhere.path()), std::vector<std::string>{"real_spine.dat"});
  EXPECT_TRUE(fs::is_symlink(dir / "Real_Spine_Coordinates.dat"));
  EXPECT_EQ(outputs_in(dir.path()), undisturbed(large_inputs()));
}

// ---------------------------------------------------------------------------
// A full disk: a small file system of its own (tmpfs, mounted in a mount
// namespace of this test's process, so nobody else sees it and it goes with
// the process).  The file that does not fit keeps the earlier run's bytes;
// the Grid_Main files are written side by side, so which of them runs out of
// room first varies, and each of the others is whole.

TEST(FullDisk, FileThatDoesNotFitKeepsItsEarlierContent) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  }
  const test::TempDir dir;
  // The earlier run's files take a few kilobytes; this run's grid files 1.4
  // MB each, and the old and the new copy of a file are there at once while
  // it is replaced: not all three fit.
  ASSERT_EQ(::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=2m"), 0);
  struct Unmount {
    const fs::path& path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir.path()};

  const Files earlier = set_up_earlier_run(dir.path());
  const Inputs grown{signal(32), parameters(300, 300)};
  const Files fresh = undisturbed(grown);
  grown.put(dir.path());
  test::ChildProcess run({quornavel()}, dir.path());
  ASSERT_TRUE(run.wait(60s));

  EXPECT_EQ(run.status(), 1);
  const std::string err = run.err();
  const std::string failed = err.substr(11, err.find(':', 11) - 11);  // after "quornavel: "
  EXPECT_EQ(err, "quornavel: " + failed + ": write failed: No space left on device\n");
  EXPECT_EQ(failed.rfind("Grid_Main_", 0), 0u) << err;
  const Files after = outputs_in(dir.path());
  for (const Output& o : kOutputs) {
    const std::string name = o.name;
    if (name.rfind("Grid_Main_", 0) == 0 && name != failed) {
      EXPECT_TRUE(after.at(name) == earlier.at(name) || after.at(name) == fresh.at(name))
          << name << " is cut";
      continue;
    }
    const bool complete = name == "Floquet_Real_Wavenumber.dat";
    EXPECT_EQ(after.at(name), complete ? fresh.at(name) : earlier.at(name)) << name;
  }
  EXPECT_EQ(listing(dir.path()), settled_listing());
}

}  // namespace
}  // namespace quornavel
