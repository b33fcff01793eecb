// Sequential text input files, read record by record.
#ifndef QUORNAVEL_TEXTIO_INPUT_FILE_H_
#define QUORNAVEL_TEXTIO_INPUT_FILE_H_

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace quornavel::textio {

class InputFile {
 public:
  // Throws IoError when the file is missing or cannot be opened; a missing
  // input file is reported, never created.
  InputFile(const std::filesystem::path& dir, std::string name);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The next record without its line end (a trailing carriage return of a
  // Windows line end is dropped too).  Throws IoError at the end of the file,
  // naming `what` was being read.
  std::string_view next_record(std::string_view what);

  // True when no record is left: the file ends here.
  bool at_end();

  // Number of the record last returned (1 for the first line).
  int line() const { return line_; }
  const std::string& name() const { return name_; }

  // Throws IoError "name: line N: problem".  A failure on the first line of
  // a file that begins with a UTF-8 byte-order mark says so: the mark is
  // invisible in most editors and is the likely cause.
  [[noreturn]] void fail(std::string_view problem) const;

  void close();

 private:
  std::string name_;
  std::FILE* stream_ = nullptr;
  std::string record_;
  int line_ = 0;
  bool byte_order_mark_ = false;
};

}  // namespace quornavel::textio

#endif  // QUORNAVEL_TEXTIO_INPUT_FILE_H_
