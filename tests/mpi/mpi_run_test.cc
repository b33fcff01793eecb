// quornavel-mpi under mpirun, with several processes on this machine: the
// console and every file are the bytes quornavel writes, an input error ends
// every rank with quornavel's one-line message, and a rank that dies ends the
// job instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/input_files.h"
#include "support/temp_dir.h"

namespace quornavel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kOutputs[] = {"Floquet_Real_Wavenumber.dat",
                                "Grid_Main_Real.dat",
                                "Grid_Main_Imag.dat",
                                "Grid_Main_Modulus.dat",
                                "Main_Sp_Zeros.dat",
                                "Main_Sp_Zeros_graf.dat",
                                "Main_Sp_Zeros_graf_four.dat",
                                "Main_Sp_Zeros_graf_four2.dat",
                                "Imag_Spine_Coordinates.dat",
                                "Real_Spine_Coordinates.dat",
                                "Spine_Coordinates.dat",
                                "Spine_Coordinates_graf.dat",
                                "Spine_Coordinates_graf_four.dat",
                                "Spine_Coordinates_graf_four2.dat",
                                "spectrum.dat"};

// A process started in its own process group, its standard streams in files.
class Job {
 public:
  Job(const std::vector<std::string>& argv, const fs::path& workdir) {
    const std::string out = (streams_ / "stdout").string();
    const std::string err = (streams_ / "stderr").string();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
          ::chdir(workdir.c_str()) != 0) {
        ::_exit(127);
      }
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    if (!ended_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // Waits at most `limit` for the job to end; false if it is still running.
  bool wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
      int wstatus = 0;
      const pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
      if (r == pid_) {
        ended_ = true;
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  int status() const { return status_; }
  std::string out() const { return streams_.read("stdout"); }
  std::string err() const { return streams_.read("stderr"); }

 private:
  test::TempDir streams_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

struct Outcome {
  int status = -1;
  std::string out, err;
  std::vector<std::string> files;
};

// Runs `argv` to its end (at most 60 s) in `dir` and collects what it wrote.
Outcome run_in(const std::vector<std::string>& argv, const test::TempDir& dir) {
  Job job(argv, dir.path());
  if (!job.wait(60s)) ADD_FAILURE() << argv[0] << " did not end within 60 s";
  Outcome o;
  o.status = job.status();
  o.out = job.out();
  o.err = job.err();
  for (const char* name : kOutputs) {
    o.files.push_back(fs::is_regular_file(dir / name) ? dir.read(name) : "<none>");
  }
  return o;
}

std::vector<std::string> mpirun(int ranks) {
  return {QUORNAVEL_MPIEXEC,     "--allow-run-as-root", "--oversubscribe", "-np",
          std::to_string(ranks), QUORNAVEL_MPI_EXE};
}

// A plane wave with a little structure: the grid has minima that converge,
// minima that do not, and spine candidates.
std::string signal(int npts) {
  std::vector<std::pair<double, double>> samples;
  for (int i = 0; i < npts; ++i) {
    const double x = 6.283185307179586 * i / npts;
    samples.emplace_back(std::cos(x) + 0.3 * std::cos(3 * x), std::sin(x));
  }
  return test::signal_file(std::to_string(npts), "6.283185307179586", samples);
}

std::string parameters(int nx, int ny, int maxloops) {
  test::ParameterFile p;
  p.xmin = "-1.7";
  p.ymin = "0.05";
  p.xmax = "1.3";
  p.ymax = "1.6";
  p.nx = std::to_string(nx);
  p.ny = std::to_string(ny);
  p.maxloops = std::to_string(maxloops);
  p.tol = "1.0E-9";
  p.grid_out = "1";
  p.carrier = "50.0";
  return p.text();
}

struct Inputs {
  std::string signal, parameters;
  void put(const test::TempDir& dir) const {
    dir.write("inp_series_dst.dat", signal);
    dir.write("par_dst.dat", parameters);
  }
};

Outcome run_plain(const Inputs& in) {
  test::TempDir dir;
  in.put(dir);
  return run_in({QUORNAVEL_EXE}, dir);
}

Outcome run_mpi(const Inputs& in, int ranks) {
  test::TempDir dir;
  in.put(dir);
  return run_in(mpirun(ranks), dir);
}

void expect_same(const Outcome& mpi, const Outcome& plain, const std::string& what) {
  EXPECT_EQ(mpi.status, plain.status) << what;
  EXPECT_EQ(mpi.out, plain.out) << what;
  for (std::size_t f = 0; f < plain.files.size(); ++f) {
    EXPECT_EQ(mpi.files[f], plain.files[f]) << kOutputs[f] << ", " << what;
  }
}

struct Case {
  const char* name;
  int npts, nx, ny, maxloops;
};

class SameBytes : public testing::TestWithParam<Case> {};

TEST_P(SameBytes, AsQuornavelForOneTwoAndThreeRanks) {
  const Case& c = GetParam();
  const Inputs in{signal(c.npts), parameters(c.nx, c.ny, c.maxloops)};
  const Outcome plain = run_plain(in);
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (int ranks : {1, 2, 3}) {
    const Outcome mpi = run_mpi(in, ranks);
    expect_same(mpi, plain, std::to_string(ranks) + " ranks");
    EXPECT_EQ(mpi.err, "") << ranks << " ranks";
  }
}

// Rows in pieces (5000 samples: 14 nodes a piece over 23 columns) and 17
// rows, which divide neither among 2 nor among 3 ranks; refinements that
// converge, that do not, and that are given up (maxloops −1); a grid
// without any minimum; fewer rows than ranks, so that a rank has no row,
// no piece of the real-axis line and no minimum; rows without a node.
INSTANTIATE_TEST_SUITE_P(Grids, SameBytes,
                         testing::Values(Case{"pieces", 5000, 23, 17, 30},
                                         Case{"refinements", 48, 41, 29, 40},
                                         Case{"given_up_and_not_found", 48, 37, 31, -1},
                                         Case{"no_minimum", 48, 2, 7, 40},
                                         Case{"rank_without_row", 48, 9, 2, 40},
                                         Case{"rows_without_node", 48, 0, 4, 40}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(MpiRun, WithoutMpirunIsQuornavel) {
  const Inputs in{signal(48), parameters(41, 29, 40)};
  const Outcome plain = run_plain(in);
  test::TempDir dir;
  in.put(dir);
  const Outcome single = run_in({QUORNAVEL_MPI_EXE}, dir);
  expect_same(single, plain, "without mpirun");
  EXPECT_EQ(single.err, "");
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// Rank 0 finds the failure; every rank writes its one line and ends with a
// non-zero status, whatever step the other ranks were waiting for.
TEST(MpiRun, FailureOnRankZeroEndsEveryRankWithItsMessage) {
  const Inputs in{signal(48), parameters(9, 5, 40)};
  struct Failure {
    const char* what;
    void (*arrange)(const test::TempDir& dir, const Inputs& in);
  };
  const Failure failures[] = {
      {"missing parameter file",
       [](const test::TempDir& dir, const Inputs& in) {
         dir.write("inp_series_dst.dat", in.signal);
       }},
      {"output file that cannot be opened, after the grid",
       [](const test::TempDir& dir, const Inputs& in) {
         in.put(dir);
         fs::create_directory(dir / "Floquet_Real_Wavenumber.dat");
       }},
  };
  for (const Failure& f : failures) {
    test::TempDir plain_dir;
    f.arrange(plain_dir, in);
    const Outcome plain = run_in({QUORNAVEL_EXE}, plain_dir);
    ASSERT_EQ(plain.status, 1) << f.what;
    const std::vector<std::string> message = lines_starting(plain.err, "quornavel:");
    ASSERT_EQ(message.size(), 1u) << f.what;

    test::TempDir dir;
    f.arrange(dir, in);
    const Outcome mpi = run_in(mpirun(3), dir);
    EXPECT_NE(mpi.status, 0) << f.what;
    EXPECT_EQ(mpi.out, plain.out) << f.what;
    EXPECT_EQ(lines_starting(mpi.err, "quornavel:"), std::vector<std::string>(3, message.front()))
        << f.what << "\n"
        << mpi.err;
  }
}

// The processes whose parent is `parent`, with the rank each was given.
std::vector<std::pair<pid_t, int>> ranks_of(pid_t parent) {
  std::vector<std::pair<pid_t, int>> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid != parent) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(environ)),
                          std::istreambuf_iterator<char>());
    const std::string key = std::string("OMPI_COMM_WORLD_RANK=");
    const std::size_t at = env.find(std::string(1, '\0') + key);
    if (at == std::string::npos) continue;
    found.emplace_back(static_cast<pid_t>(std::stoi(name)),
                       std::stoi(env.substr(at + 1 + key.size())));
  }
  return found;
}

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

TEST(MpiRun, RankThatDiesEndsTheJob) {
  // Minutes of work on this machine: the job is still in the grid when rank
  // 1 is killed, after the progress record of the first row has come out
  // (rank 0 writes each one as its row is in, not at the end of the grid).
  const Inputs in{signal(32768), parameters(400, 400, 40)};
  const std::string first_row = "Imag(Lambda) is    1 of  400";
  test::TempDir dir;
  in.put(dir);
  Job job(mpirun(3), dir.path());

  std::vector<std::pair<pid_t, int>> ranks;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    ranks = ranks_of(job.pid());
    if (ranks.size() == 3 && job.out().find(first_row) != std::string::npos) break;
    ASSERT_FALSE(job.wait(10ms)) << "the job ended before a rank could be killed\n" << job.err();
  }
  ASSERT_EQ(ranks.size(), 3u) << job.err();
  ASSERT_NE(job.out().find(first_row), std::string::npos) << job.out();
  for (const auto& [pid, rank] : ranks) {
    if (rank == 1) {
      ASSERT_EQ(::kill(pid, SIGKILL), 0);
    }
  }

  ASSERT_TRUE(job.wait(20s)) << "the job went on after rank 1 died";
  EXPECT_NE(job.status(), 0);
  EXPECT_EQ(job.out().find("End of execution"), std::string::npos);
  for (const auto& [pid, rank] : ranks) {
    for (int i = 0; i < 200 && alive(pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(pid)) << "rank " << rank << " outlived the job";
  }
}

// Under mpirun a rank's standard error is a pipe to mpirun: rank 0 draws the
// progress line on mpirun's own terminal instead, and the console is the
// same as without one.
TEST(MpiRun, ProgressOnTheTerminalOfMpirun) {
  const Inputs in{signal(1024), parameters(400, 200, 40)};
  const Outcome plain = run_plain(in);
  ASSERT_EQ(plain.status, 0) << plain.err;
  test::TempDir dir;
  in.put(dir);
  // One processor a rank and the scalar kernel, so that the grid lasts long
  // enough for the line.
  std::vector<std::string> argv = {
      QUORNAVEL_MPIEXEC, "--allow-run-as-root", "--bind-to", "core", "-np", "2", QUORNAVEL_MPI_EXE};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string out_path = (dir / "console.txt").string();
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::setenv("QUORNAVEL_KERNEL", "scalar", 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  std::string screen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  EXPECT_NE(screen.find("\rgrid "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" left\x1b[K"), std::string::npos) << screen;
  EXPECT_EQ(dir.read("console.txt"), plain.out);
}

}  // namespace
}  // namespace quornavel
