// Fuzz target: the parameter file par_dst.dat, read by the input stage after
// a fixed, valid signal file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input_stage_harness.h"

namespace {

using quornavel::fuzz::finding;

const quornavel::fuzz::ScratchDir& scratch() {
  static const quornavel::fuzz::ScratchDir dir;
  return dir;
}

constexpr const char* kSignal = "fuzz signal\n2\n1.0\n0.5 0.25\n-1 0\n";

// The records of the echo after its two leading empty ones: the text each
// starts with, and the columns of its fields and the text between them
// (a value too wide for its field fills it with asterisks).
struct EchoRecord {
  std::string_view start;
  std::size_t fields;
};
constexpr EchoRecord kEcho[] = {
    {" Number of points : ", 6},
    {" Lambda : ", 10},
    {" Sign of nonlinear term in NLS : ", 10},
    {" Grid dimensions : ", 5 + 5},
    {" Real axis limits: ", 10 + 4 + 10},
    {" Imaginary axis limits: ", 10 + 4 + 10},
    {" Delta step intervals : ", 10 + 2 + 10},
    {" Maximum number of loops for zero search : ", 7},
    {" Numerical zero : ", 10},
    {" Ma and Ablowitz (1) or ZEP (0) : ", 5},
    {" Carrier frequency - Hz:", 10},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch().write(quornavel::kSignalFile, kSignal);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scratch().write(quornavel::kParameterFile, data, size);
  quornavel::textio::StringSink console;
  quornavel::SharedRecords sh;
  if (!quornavel::fuzz::run_input_stage(scratch(), console, sh)) return 0;
  const std::string& text = console.text();
  const std::size_t echo = text.find("\n\n\n Number of points : ");
  if (echo == std::string::npos) finding("no parameter echo");
  std::size_t at = echo + 3;
  for (const EchoRecord& r : kEcho) {
    const std::size_t end = text.find('\n', at);
    const std::string_view record = std::string_view(text).substr(at, end - at);
    if (record.substr(0, r.start.size()) != r.start || record.size() != r.start.size() + r.fields) {
      finding("echo record '" + std::string(record) + "'");
    }
    at = end + 1;
  }
  if (text.compare(at, std::string::npos, "\n\n") != 0)
    finding("echo does not end in two empty records");
  return 0;
}
