// A one-line display of how far a long stage has come, for a user watching a
// terminal: percent, units done, cells evaluated per second and the time
// left.  It is drawn on standard error only when that is a terminal, so
// pipes, files and scripts see nothing of it; standard output (the console
// records) is never touched.
#ifndef QUORNAVEL_TERMINAL_PROGRESS_H_
#define QUORNAVEL_TERMINAL_PROGRESS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "textio/sink.h"

namespace quornavel {

// Where the phases have come to, for a caller that shows them itself.
struct ProgressState {
  std::string what;
  std::string unit;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::int64_t phase = 0;  // the phases begun so far: 0 before the first
  bool in_phase = false;
};

class Progress final : public textio::ConsoleListener {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // How the console's own output reaches the screen the line is drawn on.
  enum class Screen {
    kApart,     // standard output goes elsewhere (a file, /dev/null)
    kSameTerm,  // standard output is a terminal: written as it comes
    kPiped,     // a pipe, perhaps to tee and the same terminal, a little later
  };

  // Silent.
  Progress() = default;
  // Drawn on `display` when it is a terminal, otherwise silent; `console` is
  // the stream of the console records.
  static Progress on_terminal(std::FILE* display, std::FILE* console);
  // Drawn on `display`, a terminal the caller found, with the console
  // records reaching the screen as `screen` says.
  static Progress drawn_on(std::FILE* display, Screen screen);
  // Drawn on `display` whatever it is, with the time from `clock` (tests).
  Progress(std::FILE* display, Screen screen, Clock clock);
  // Drawn nowhere: the phases are only counted, for state() to tell (a
  // caller in another language that shows them in its own way).
  static Progress counted();
  Progress(Progress&& other) noexcept;
  Progress& operator=(Progress&&) = delete;
  ~Progress() override;

  bool active() const { return display_ != nullptr; }

  // The phase under way (or the last one) and how far it has come; for a
  // counted() progress, and callable from any thread.
  ProgressState state();

  // A phase of `total` units (grid rows, scan lines, minima) named `unit`,
  // each worth `cells_per_unit` cell evaluations (0: no rate is shown).
  void begin(std::string_view what, std::int64_t total, std::string_view unit,
             double cells_per_unit = 0.0);
  // `count` more units are done; callable from any thread.  The line is
  // redrawn at most a few times a second.
  void advance(std::int64_t count = 1);
  // Clears the line; the phase is over.
  void end();

  void before_console_output() override;
  void after_console_output() override;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  void draw(TimePoint now);
  void clear();

  // Whether begin, advance and end do anything at all.
  bool kept() const { return display_ != nullptr || counted_; }

  std::FILE* display_ = nullptr;
  bool counted_ = false;
  std::int64_t phases_ = 0;
  Screen screen_ = Screen::kApart;
  Clock clock_;
  std::mutex mutex_;
  bool in_phase_ = false;
  std::string what_;
  std::string unit_;
  std::int64_t total_ = 0;
  double cells_per_unit_ = 0.0;
  std::atomic<std::int64_t> done_{0};
  TimePoint started_{};
  TimePoint drawn_{};
  TimePoint console_written_{};
  bool shown_ = false;
  bool resume_ = false;  // shown when the console began to write
};

}  // namespace quornavel

#endif  // QUORNAVEL_TERMINAL_PROGRESS_H_
