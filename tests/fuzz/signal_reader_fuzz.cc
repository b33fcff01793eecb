// Fuzz target: the signal file inp_series_dst.dat, read by the input stage
// beside a fixed, valid parameter file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "input_stage_harness.h"

namespace {

using quornavel::fuzz::finding;

const quornavel::fuzz::ScratchDir& scratch() {
  static const quornavel::fuzz::ScratchDir dir;
  return dir;
}

// A 5 x 3 grid; lambda 1, S -1.
constexpr const char* kParameters =
    "1.0            lambda\n-1.0           S\n-2.0           xmin\n0.25           ymin\n"
    "2.0            xmax\n1.0            ymax\n    5          nx\n    3          ny\n"
    "   10          maxloops\n1.0E-10        tol\n    1          flag\n    0          option\n"
    "    0          grid_out\n1.5e3\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch().write(quornavel::kParameterFile, kParameters);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scratch().write(quornavel::kSignalFile, data, size);
  quornavel::textio::StringSink console;
  quornavel::SharedRecords sh;
  if (!quornavel::fuzz::run_input_stage(scratch(), console, sh)) return 0;
  // Up to 20 samples are echoed, one record each.
  const std::int32_t npts = sh.segnale.npts;
  const std::size_t echoed = npts <= 0 ? 0 : npts < 20 ? static_cast<std::size_t>(npts) : 20;
  std::size_t found = 0;
  for (std::size_t at = 0;
       (at = console.text().find("\n input potential ", at)) != std::string::npos; ++at) {
    ++found;
  }
  if (found != echoed) finding("echoed samples do not match npts");
  return 0;
}
