#include "support/input_files.h"

#include <cstdio>

namespace quornavel::test {
namespace {

std::string line(const std::string& field, std::size_t width, const char* comment) {
  std::string out = field;
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out + comment + "\n";
}

}  // namespace

std::string ParameterFile::text() const {
  return line(lambda, 15, "lambda") + line(s, 15, "sign of the nonlinear term") +
         line(xmin, 15, "xmin") + line(ymin, 15, "ymin") + line(xmax, 15, "xmax") +
         line(ymax, 15, "ymax") + line(nx, 5, "nx") + line(ny, 5, "ny") +
         line(maxloops, 5, "maximum Newton iterations") + line(tol, 15, "numerical zero") +
         line(ma_flag, 5, "Ma and Ablowitz (1) or ZEP (0)") + line(option, 5, "unused option") +
         line(grid_out, 5, "write the Grid_Main files") + carrier + "\n";
}

std::string signal_file(const std::string& npts, const std::string& length,
                        const std::vector<std::pair<double, double>>& samples,
                        const std::string& header) {
  std::string out = header + "\n" + npts + "\n" + length + "\n";
  for (const auto& [re, im] : samples) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g %.17g\n", re, im);
    out += buf;
  }
  return out;
}

}  // namespace quornavel::test
