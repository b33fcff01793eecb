// Destinations of records: the console and output files.
#ifndef QUORNAVEL_TEXTIO_SINK_H_
#define QUORNAVEL_TEXTIO_SINK_H_

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "textio/free_form.h"
#include "textio/layout.h"

namespace quornavel::textio {

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // One or more complete records, each ended by a line feed.
  virtual void put(std::string_view records) = 0;
  // Pushes buffered records out to their destination.
  virtual void flush() {}

  void layout(const Layout& layout, std::initializer_list<FieldValue> values) {
    put(format(layout, values));
  }
  void free(std::initializer_list<FreeItem> items) { put(free_record(items)); }
};

// Told around every write of the console, so that a display sharing the
// screen with standard output can step aside and come back.
class ConsoleListener {
 public:
  virtual ~ConsoleListener() = default;
  virtual void before_console_output() = 0;
  virtual void after_console_output() = 0;
};

// Standard output.  Records are buffered by stdio; flush() pushes them out
// (progress records are flushed so that a user watching a long run sees them).
class Console final : public RecordSink {
 public:
  explicit Console(std::FILE* stream = stdout) : stream_(stream) {}
  void put(std::string_view records) override;
  void flush() override;

  // `listener` (or null) must outlive its use here.
  void set_listener(ConsoleListener* listener) { listener_ = listener; }

 private:
  std::FILE* stream_;
  ConsoleListener* listener_ = nullptr;
};

// Collects records in memory; what the tests read a stage's console from.
class StringSink final : public RecordSink {
 public:
  void put(std::string_view records) override { text_ += records; }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace quornavel::textio

#endif  // QUORNAVEL_TEXTIO_SINK_H_
