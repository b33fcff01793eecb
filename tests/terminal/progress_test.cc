// The progress line: what it shows, when it is drawn, how it steps aside for
// console records on a shared screen, and that a run on a terminal shows it
// while its console records stay as they are.
#include "terminal/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/input_files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quornavel {
namespace {

using namespace std::chrono_literals;
using Screen = Progress::Screen;

// A display in memory and a clock the test moves.
class ProgressTest : public testing::Test {
 protected:
  ProgressTest() : display_(open_memstream(&buffer_, &size_)) {}
  ~ProgressTest() override {
    std::fclose(display_);
    std::free(buffer_);
  }

  Progress make(Screen screen) {
    return Progress(display_, screen, [this] { return now_; });
  }
  // What was drawn since the last call.
  std::string drawn() {
    std::fflush(display_);
    std::string text(buffer_, size_);
    std::string fresh = text.substr(seen_);
    seen_ = text.size();
    return fresh;
  }
  void at(std::chrono::milliseconds t) { now_ = start_ + t; }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::size_t seen_ = 0;
  std::FILE* display_;
  std::chrono::steady_clock::time_point start_{std::chrono::hours(1)};
  std::chrono::steady_clock::time_point now_ = start_;
};

TEST_F(ProgressTest, ShowsPercentRowsRateAndTimeLeftOnceThePhaseLasts) {
  Progress p = make(Screen::kApart);
  at(0ms);
  p.begin("grid", 400, "rows", 1.0e6);
  at(100ms);
  p.advance(10);
  EXPECT_EQ(drawn(), "") << "a phase shorter than half a second draws nothing";
  at(600ms);
  p.advance(90);
  EXPECT_EQ(drawn(), "\rgrid  25%  100/400 rows  1.67e+08 cells/s  0:02 left\x1b[K");
  at(700ms);
  p.advance(100);
  EXPECT_EQ(drawn(), "") << "redrawn at most four times a second";
  at(3000ms);
  p.advance(100);
  EXPECT_EQ(drawn(), "\rgrid  75%  300/400 rows  1e+08 cells/s  0:01 left\x1b[K");
  p.end();
  EXPECT_EQ(drawn(), "\r\x1b[K");
  p.end();
  EXPECT_EQ(drawn(), "") << "nothing left to clear";
}

TEST_F(ProgressTest, LongTimesAndPhasesWithoutARate) {
  Progress p = make(Screen::kApart);
  at(0ms);
  p.begin("Newton", 3000, "minima");
  at(4000ms);
  p.advance(1);
  EXPECT_EQ(drawn(), "\rNewton   0%  1/3000 minima  3:19:56 left\x1b[K");
  p.end();
  drawn();
  p.begin("spines", 0, "rows and lines");
  at(9000ms);
  p.advance(0);
  EXPECT_EQ(drawn(), "\rspines   0%  0/0 rows and lines\x1b[K");
}

TEST_F(ProgressTest, OnTheSameTerminalStepsAsideForEachConsoleRecord) {
  Progress p = make(Screen::kSameTerm);
  at(0ms);
  p.begin("grid", 10, "rows");
  at(1000ms);
  p.advance(5);
  EXPECT_EQ(drawn(), "\rgrid  50%  5/10 rows  0:01 left\x1b[K");
  p.before_console_output();
  EXPECT_EQ(drawn(), "\r\x1b[K");
  p.after_console_output();
  EXPECT_EQ(drawn(), "\rgrid  50%  5/10 rows  0:01 left\x1b[K") << "back below the record";
  p.end();
  drawn();
  p.before_console_output();
  p.after_console_output();
  EXPECT_EQ(drawn(), "") << "no phase, nothing to step aside for";
}

TEST_F(ProgressTest, ThroughAPipeWaitsForTheConsoleToBeQuiet) {
  Progress p = make(Screen::kPiped);
  at(0ms);
  p.begin("grid", 10, "rows");
  at(900ms);
  p.before_console_output();
  p.after_console_output();
  p.advance(1);
  at(1100ms);
  p.advance(1);
  EXPECT_EQ(drawn(), "") << "a record may still be on its way through the pipe";
  at(1300ms);
  p.advance(1);
  EXPECT_EQ(drawn(), "\rgrid  30%  3/10 rows  0:03 left\x1b[K");
}

TEST_F(ProgressTest, AConsoleApartIsLeftAlone) {
  Progress p = make(Screen::kApart);
  at(0ms);
  p.begin("grid", 10, "rows");
  at(1000ms);
  p.advance(1);
  drawn();
  p.before_console_output();
  p.after_console_output();
  EXPECT_EQ(drawn(), "");
}

TEST(ProgressSilence, SilentUnlessTheDisplayIsATerminal) {
  Progress none;
  EXPECT_FALSE(none.active());
  none.begin("grid", 1, "rows");
  none.advance();
  none.end();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(Progress::on_terminal(file, stdout).active());
  std::fclose(file);
}

// A counted progress draws nothing and tells each phase: its name, units,
// how far it has come from several threads, and whether it is still on.
TEST(ProgressCounted, TellsThePhasesWithoutDrawing) {
  Progress p = Progress::counted();
  EXPECT_FALSE(p.active());
  EXPECT_EQ(p.state().phase, 0);
  p.begin("grid", 1000, "rows");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&p] {
      for (int i = 0; i < 100; ++i) p.advance();
    });
  }
  for (std::thread& t : threads) t.join();
  ProgressState s = p.state();
  EXPECT_EQ(s.what, "grid");
  EXPECT_EQ(s.unit, "rows");
  EXPECT_EQ(s.done, 400);
  EXPECT_EQ(s.total, 1000);
  EXPECT_EQ(s.phase, 1);
  EXPECT_TRUE(s.in_phase);
  p.end();
  EXPECT_FALSE(p.state().in_phase);
  EXPECT_EQ(p.state().done, 400);  // the last phase's count stays to be read
  p.begin("Newton", 3, "minima");
  s = p.state();
  EXPECT_EQ(s.phase, 2);
  EXPECT_EQ(s.done, 0);
  Progress moved(std::move(p));
  moved.advance(2);
  EXPECT_EQ(moved.state().done, 2);
}

// A run with standard error on a terminal: the line appears there and is
// cleared at the end, and standard output is the same as a run whose
// standard error is a file.
TEST(ProgressOnATerminal, ARunShowsItsProgressAndKeepsItsConsole) {
  test::TempDir dir;
  test::ParameterFile par;
  par.nx = "400";
  par.ny = "150";
  par.xmin = "-2.";
  par.xmax = "2.";
  par.ymin = "-0.5";
  par.ymax = "2.";
  std::vector<std::pair<double, double>> samples;
  for (int i = 0; i < 256; ++i) {
    const double x = 6.283185307179586 * i / 256.0;
    samples.emplace_back(std::cos(x) + 0.3 * std::cos(3.0 * x), 0.5 * std::sin(2.0 * x));
  }
  dir.write("par_dst.dat", par.text());
  dir.write("inp_series_dst.dat", test::signal_file("256", "6.283185307179586", samples));

  int terminal = -1;
  const std::string out_path = (dir / "console.txt").string();
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Standard error stays on the terminal; one worker and the scalar kernel
    // make the run long enough for the line to appear.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    ::setenv("QUORNAVEL_KERNEL", "scalar", 1);
    ::execl(QUORNAVEL_EXE, QUORNAVEL_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;

  EXPECT_NE(screen.find("\rgrid "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" rows "), std::string::npos);
  EXPECT_NE(screen.find(" cells/s "), std::string::npos);
  EXPECT_NE(screen.find(" left\x1b[K"), std::string::npos);
  EXPECT_EQ(screen.substr(screen.size() - 4), "\r\x1b[K") << "the line is cleared at the end";

  const std::string console = dir.read("console.txt");
  std::remove(out_path.c_str());
  const test::ProcessResult plain = test::run_process(QUORNAVEL_EXE, dir.path());
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "") << "nothing on a standard error that is not a terminal";
  EXPECT_EQ(console, plain.out);
}

}  // namespace
}  // namespace quornavel
