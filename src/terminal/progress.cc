#include "terminal/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quornavel {
namespace {

// Redrawing more often than this only flickers.
constexpr std::chrono::milliseconds kRedraw(250);
// A phase shorter than this is over before a line would help: nothing is drawn.
constexpr std::chrono::milliseconds kFirstDraw(500);
// Console records that reach the screen through a pipe arrive a little after
// they are written: the line waits until the console has been quiet this long.
constexpr std::chrono::milliseconds kQuiet(300);

std::string clock_text(double seconds) {
  if (!(seconds >= 0.0) || seconds > 359999.0) return "--:--";
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

Progress::Screen screen_of(std::FILE* console) {
  const int fd = console != nullptr ? ::fileno(console) : -1;
  if (fd < 0) return Progress::Screen::kApart;
  if (::isatty(fd) == 1) return Progress::Screen::kSameTerm;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Progress::Screen::kApart;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? Progress::Screen::kPiped
                                                      : Progress::Screen::kApart;
}

}  // namespace

Progress Progress::on_terminal(std::FILE* display, std::FILE* console) {
  if (display == nullptr || ::isatty(::fileno(display)) != 1) return Progress();
  return drawn_on(display, screen_of(console));
}

Progress Progress::drawn_on(std::FILE* display, Screen screen) {
  return Progress(display, screen, [] { return std::chrono::steady_clock::now(); });
}

Progress::Progress(std::FILE* display, Screen screen, Clock clock)
    : display_(display), screen_(screen), clock_(std::move(clock)) {}

Progress Progress::counted() {
  Progress progress;
  progress.counted_ = true;
  return progress;
}

Progress::Progress(Progress&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)),
      counted_(std::exchange(other.counted_, false)),
      screen_(other.screen_),
      clock_(std::move(other.clock_)) {}

ProgressState Progress::state() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {what_, unit_, done_.load(), total_, phases_, in_phase_};
}

Progress::~Progress() { end(); }

void Progress::begin(std::string_view what, std::int64_t total, std::string_view unit,
                     double cells_per_unit) {
  if (!kept()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++phases_;
  in_phase_ = true;
  what_ = what;
  unit_ = unit;
  total_ = total;
  cells_per_unit_ = cells_per_unit;
  done_ = 0;
  if (!active()) return;
  started_ = clock_();
  drawn_ = started_ + (kFirstDraw - kRedraw);
}

void Progress::advance(std::int64_t count) {
  if (!kept()) return;
  done_ += count;
  if (!active()) return;
  // A worker that finds the line being drawn need not wait for it.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || !in_phase_) return;
  const TimePoint now = clock_();
  if (now - drawn_ < kRedraw) return;
  if (screen_ == Screen::kPiped && now - console_written_ < kQuiet) return;
  draw(now);
}

void Progress::end() {
  if (!kept()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  in_phase_ = false;
  clear();
}

void Progress::before_console_output() {
  if (!active() || screen_ == Screen::kApart) return;
  std::lock_guard<std::mutex> lock(mutex_);
  resume_ = shown_;
  clear();
}

void Progress::after_console_output() {
  if (!active() || screen_ == Screen::kApart) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const TimePoint now = clock_();
  console_written_ = now;
  // On the same terminal the record is already on the screen: the line comes
  // back below it at once.
  if (screen_ == Screen::kSameTerm && in_phase_ && resume_) draw(now);
}

void Progress::clear() {
  if (!shown_) return;
  // Carriage return and erase to the end of the line: the terminal is as it was.
  std::fputs("\r\x1b[K", display_);
  std::fflush(display_);
  shown_ = false;
}

void Progress::draw(TimePoint now) {
  drawn_ = now;
  const std::int64_t done = done_.load();
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  const double fraction =
      total_ > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total_)) : 0.0;
  char text[200];
  std::snprintf(text, sizeof text, "\r%s %3d%%  %lld/%lld %s", what_.c_str(),
                static_cast<int>(std::floor(100.0 * fraction)), static_cast<long long>(done),
                static_cast<long long>(total_), unit_.c_str());
  std::string line = text;
  if (done > 0 && elapsed > 0.0) {
    if (cells_per_unit_ > 0.0) {
      std::snprintf(text, sizeof text, "  %.3g cells/s",
                    cells_per_unit_ * static_cast<double>(done) / elapsed);
      line += text;
    }
    const double left = elapsed * static_cast<double>(total_ - done) / static_cast<double>(done);
    line += "  " + clock_text(left) + " left";
  }
  line += "\x1b[K";
  std::fputs(line.c_str(), display_);
  std::fflush(display_);
  shown_ = true;
}

}  // namespace quornavel
