// Sequential text output files in the run's directory.
//
// Opening creates a missing file but leaves an existing one as it is: the
// first record written replaces the earlier content, so a file that is opened
// and closed without a record keeps what it held.
#ifndef QUORNAVEL_TEXTIO_OUTPUT_FILE_H_
#define QUORNAVEL_TEXTIO_OUTPUT_FILE_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "textio/sink.h"

namespace quornavel::textio {

class OutputFile final : public RecordSink {
 public:
  // Throws IoError when the file cannot be opened for writing.
  OutputFile(const std::filesystem::path& dir, std::string name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Completes and closes a file still open; what was written is not lost.
  ~OutputFile() override;

  void put(std::string_view records) override;
  // Writes out what is buffered and closes; throws IoError on failure.
  void close();

  const std::string& name() const { return name_; }

 private:
  void write_buffer();
  [[noreturn]] void fail(const char* what);

  std::string name_;
  int fd_ = -1;
  bool regular_ = false;
  bool started_ = false;
  std::string buffer_;
};

}  // namespace quornavel::textio

#endif  // QUORNAVEL_TEXTIO_OUTPUT_FILE_H_
