// Shared by the two input-file fuzz targets: the input stage reads fixed file
// names from a directory, so each input is written to a scratch directory
// (on tmpfs when there is one) and the stage runs on it as in a real run.
//
// Findings besides crashes and sanitizer reports: a refusal whose message is
// not one printable line starting with the file's name, any exception other
// than IoError, and accepted input that breaks the limits of the records.
#ifndef QUORNAVEL_TESTS_FUZZ_INPUT_STAGE_HARNESS_H_
#define QUORNAVEL_TESTS_FUZZ_INPUT_STAGE_HARNESS_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "input/read_in.h"
#include "model/run.h"
#include "textio/io_error.h"
#include "textio/sink.h"

namespace quornavel::fuzz {

[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

class ScratchDir {
 public:
  ScratchDir() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/quornavel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) finding("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }

  void write(const char* name, const std::uint8_t* data, std::size_t size) const {
    const std::string file = (path_ / name).string();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) finding("cannot write the scratch file " + file);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) finding("cannot write the scratch file " + file);
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  void write(const char* name, std::string_view text) const {
    write(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

 private:
  std::filesystem::path path_;
};

// A refusal is reported as "quornavel: <message>" on one line: the message
// must name the file first and hold nothing that breaks or garbles the line.
// Its longest form is about 340 characters: a quoted field cut after 40
// characters, each shown as \xNN at worst, a number that runs past its
// columns, and the note on a byte-order mark.
inline void check_refusal(const std::string& message) {
  const bool names_a_file = message.rfind(std::string(kSignalFile) + ": ", 0) == 0 ||
                            message.rfind(std::string(kParameterFile) + ": ", 0) == 0;
  if (!names_a_file) finding("refusal without the file name: " + message);
  for (char c : message) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) finding("refusal with an unprintable character: " + message);
  }
  if (message.size() > 400) finding("refusal longer than a line: " + message);
}

// Runs the input stage on the files in `dir`.  Returns false when the input
// was refused; otherwise checks what every accepted input must give and
// returns true with the stage's records in `out` and its console in `console`.
inline bool run_input_stage(const ScratchDir& dir, textio::StringSink& console,
                            SharedRecords& out) {
  console.clear();
  Run run(console, dir.path());
  try {
    read_in(run);
  } catch (const IoError& e) {
    check_refusal(e.what());
    return false;
  }
  const SharedRecords& sh = run.shared;
  const Segnale& seg = sh.segnale;
  if (seg.npts > kMaxSamples) finding("npts above the limit accepted");
  if (sh.disc.nx > kMaxGridPoints || sh.disc.ny > kMaxGridPoints) {
    finding("a grid count above the limit accepted");
  }
  const std::size_t cells = seg.npts > 0 ? static_cast<std::size_t>(seg.npts) : 0;
  if (seg.u.size() != cells || seg.v.size() != cells || seg.uv.size() != cells) {
    finding("signal arrays not sized to npts");
  }
  // The parameter echo closes the stage's console with two empty records.
  const std::string& text = console.text();
  if (text.size() < 3 || text.compare(text.size() - 3, 3, "\n\n\n") != 0) {
    finding("console of an accepted input does not end with the parameter echo");
  }
  out = sh;
  return true;
}

}  // namespace quornavel::fuzz

#endif  // QUORNAVEL_TESTS_FUZZ_INPUT_STAGE_HARNESS_H_
