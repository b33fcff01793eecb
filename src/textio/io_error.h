// The one failure that ends a run: a file that cannot be opened, read or
// written.  The message names the file and the problem; the main program turns
// it into one line on standard error and a non-zero exit status.
#ifndef QUORNAVEL_TEXTIO_IO_ERROR_H_
#define QUORNAVEL_TEXTIO_IO_ERROR_H_

#include <stdexcept>
#include <string>

namespace quornavel {

class IoError : public std::runtime_error {
 public:
  explicit IoError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quornavel

#endif  // QUORNAVEL_TEXTIO_IO_ERROR_H_
