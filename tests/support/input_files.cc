#include "support/input_files.h"

#include <cmath>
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

std::string plane_wave_signal(int npts) {
  std::vector<std::pair<double, double>> samples;
  for (int i = 0; i < npts; ++i) {
    const double x = 6.283185307179586 * i / npts;
    samples.emplace_back(std::cos(x) + 0.3 * std::cos(3 * x), std::sin(x));
  }
  return signal_file(std::to_string(npts), "6.283185307179586", samples, "plane wave");
}

ParameterFile plane_wave_parameters(int nx, int ny, int maxloops) {
  ParameterFile p;
  p.xmin = "-1.7";
  p.ymin = "0.05";
  p.xmax = "1.3";
  p.ymax = "1.6";
  p.nx = std::to_string(nx);
  p.ny = std::to_string(ny);
  p.maxloops = std::to_string(maxloops);
  p.tol = "1.0E-9";
  p.grid_out = "1";
  p.carrier = "50.";
  return p;
}

}  // namespace quornavel::test
