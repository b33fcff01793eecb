// Whole runs on signals whose main spectrum is known in closed form: the
// simple eigenvalues that a run accepts must be the zeros of Δ² − 1 of the
// signal, not merely numbers the refinement settled on.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "input/read_in.h"
#include "run/program.h"
#include "support/input_files.h"
#include "support/temp_dir.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

using Zeta = std::complex<double>;

// A field of an E18.10 column; a three-digit exponent drops its letter.
double parse_e(std::string field) {
  const std::size_t sign = field.find_last_of("+-");
  if (field.find_first_of("EeDd") == std::string::npos && sign != std::string::npos &&
      sign > field.find_first_not_of(' ')) {
    field.insert(sign, "E");
  }
  return std::strtod(field.c_str(), nullptr);
}

// The eigenvalues of Main_Sp_Zeros.dat, in the units of the parameter file:
// "(i5,4e18.10)", Re ζ in columns 6–23 and Im ζ in 24–41.
std::vector<Zeta> eigenvalues(const std::string& text) {
  std::vector<Zeta> zeros;
  std::size_t start = text.find('\n') + 1;  // after the count record
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string record = text.substr(start, end - start);
    zeros.emplace_back(parse_e(record.substr(5, 18)), parse_e(record.substr(23, 18)));
  }
  return zeros;
}

// The eigenvalue of `found` nearest to `zeta`.
Zeta nearest(const std::vector<Zeta>& found, Zeta zeta) {
  Zeta best(NAN, NAN);
  for (Zeta z : found) {
    if (!(std::abs(z - zeta) >= std::abs(best - zeta))) best = z;
  }
  return best;
}

// Half a unit in the tenth digit of an E18.10 field for values below 10.
constexpr double kFieldRounding = 5e-10;

class SpectrumPhysicsTest : public test::TempDirTest {
 protected:
  std::vector<Zeta> run(const test::ParameterFile& par, const std::string& signal) {
    write_file(kSignalFile, signal);
    write_file(kParameterFile, par.text());
    textio::StringSink console;
    EXPECT_EQ(run_program(console, dir().path()), 0);
    const std::vector<Zeta> zeros = eigenvalues(read_file("Main_Sp_Zeros.dat"));
    // spectrum.dat counts the same eigenvalues in its second record.
    char count[16];
    std::snprintf(count, sizeof count, " %11zu\n", zeros.size());
    const std::string summary = read_file("spectrum.dat");
    EXPECT_EQ(summary.substr(summary.find('\n') + 1, 13), count);
    return zeros;
  }
};

std::vector<std::pair<double, double>> samples(std::int32_t npts, double length, double amplitude,
                                               double k) {
  std::vector<std::pair<double, double>> q;
  for (std::int32_t n = 0; n < npts; ++n) {
    const double x = n * (length / npts);  // the left end of cell n + 1
    q.emplace_back(amplitude * std::cos(k * x), amplitude * std::sin(k * x));
  }
  return q;
}

// A constant signal q = A is its own piecewise-constant form, so the run
// sees the exact monodromy: every cell is exp(δ·[[−iζ, λA], [SλA, iζ]]), and
//   Δ(ζ) = cos(L·√(ζ² − S·λ²A²)),  Δ² − 1 = −sin²(L·√(ζ² − S·λ²A²)),
// with ζ in λ-scaled units.  Its zeros are L²(ζ² − Sλ²A²) = (mπ)².  For
// m ≠ 0 they are double (sin² of an analytic function with a nonzero
// derivative); m = 0 gives the two simple zeros ζ² = Sλ²A²:
//   focusing, S = −1:   ζ = ±iλA, that is ±iA in the units of the files;
//   defocusing, S = +1: ζ = ±λA on the real axis (real parts are not rescaled).
// Near them Δ² − 1 ≈ −L²(ζ² − Sλ²A²), so |F′| = 2L²λA, at least 2 below,
// and a residual or a last step under tol puts the iterate within tol of the
// zero.  The grids keep the double zeros outside (the nearest, m = ±1, at
// ζ² = π²/L² + Sλ²A²) and the simple ones inside, off the nodes.
struct ConstantCase {
  const char* name;
  double amplitude, length, lambda, s;
  std::int32_t npts;
  const char *xmin, *xmax, *nx, *ymin, *ymax, *ny;
  std::vector<Zeta> expected;  // in list order: K1 ascending, then K2
};

void PrintTo(const ConstantCase& c, std::ostream* os) { *os << c.name; }

class ConstantSignalTest : public SpectrumPhysicsTest,
                           public ::testing::WithParamInterface<ConstantCase> {};

TEST_P(ConstantSignalTest, SimpleEigenvaluesAreTheClosedFormZeros) {
  const ConstantCase& c = GetParam();
  test::ParameterFile par;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", c.lambda);
  par.lambda = buf;
  std::snprintf(buf, sizeof buf, "%.1f", c.s);
  par.s = buf;
  par.xmin = c.xmin;
  par.xmax = c.xmax;
  par.nx = c.nx;
  par.ymin = c.ymin;
  par.ymax = c.ymax;
  par.ny = c.ny;
  par.maxloops = "50";
  const double tol = 1e-10;
  par.tol = "1.0E-10";
  char length[32];
  std::snprintf(length, sizeof length, "%.17g", c.length);
  const std::vector<Zeta> found =
      run(par, test::signal_file(std::to_string(c.npts), length,
                                 samples(c.npts, c.length, c.amplitude, 0.0)));
  ASSERT_EQ(found.size(), c.expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_LE(std::abs(found[i] - c.expected[i]), tol + kFieldRounding)
        << "eigenvalue " << i + 1 << ": found " << found[i] << ", closed form " << c.expected[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConstantSignalTest,
                         ::testing::Values(
                             // A = 1, L = 1: double zeros at ±√(π² − 1) ≈ ±2.98.
                             ConstantCase{"Focusing",
                                          1.0,
                                          1.0,
                                          1.0,
                                          -1.0,
                                          8,
                                          "-0.5",
                                          "0.5",
                                          "11",
                                          "-1.43",
                                          "1.47",
                                          "30",
                                          {{0.0, -1.0}, {0.0, 1.0}}},
                             // λA = 1 with λ = 2: zeros ±i in λ-scaled units, ±0.5i in the files;
                             // double zeros at ±√(π²/4 − 1) ≈ ±1.21.
                             ConstantCase{"FocusingWithLambda",
                                          0.5,
                                          2.0,
                                          2.0,
                                          -1.0,
                                          16,
                                          "-0.5",
                                          "0.5",
                                          "11",
                                          "-0.83",
                                          "0.87",
                                          "18",
                                          {{0.0, -0.5}, {0.0, 0.5}}},
                             // Double zeros at ±√(π² + 1) ≈ ±3.30.
                             ConstantCase{"Defocusing",
                                          1.0,
                                          1.0,
                                          1.0,
                                          1.0,
                                          8,
                                          "-1.43",
                                          "1.47",
                                          "30",
                                          "-0.3",
                                          "0.3",
                                          "7",
                                          {{-1.0, 0.0}, {1.0, 0.0}}}),
                         [](const ::testing::TestParamInfo<ConstantCase>& info) {
                           return std::string(info.param.name);
                         });

// A plane wave q = A·e^(ikx) over one period (kL a multiple of 2π) is the
// constant background in a moving frame.  The gauge ψ = diag(e^(ikx/2),
// e^(−ikx/2))·φ turns the Zakharov–Shabat system with potential A·e^(ikx) at
// ζ into the one with potential A at ζ + k/2, and after one period the
// gauge is ±1, so Δ_wave(ζ) = ±Δ_constant(ζ + k/2): the spectrum moves by
// −k/2, and the focusing simple eigenvalues sit at −k/2 ± iA.  Physically
// this is the Galilean boost of NLS: the spectrum travels with the carrier.
// In the frequency coordinate of the files, −Re ζ/π, the shift is k/(2π),
// the wave's own frequency in cycles per unit length, with its sign.
//
// The run sees the sampled wave, q_n = A·e^(ik·x_n) on the cell
// [x_n, x_n + δ), x_n = (n − 1)δ, which the same gauge handles cell by cell:
// with T0 the cell of the constant signal and D = diag(e^(ikδ/2), e^(−ikδ/2)),
// M = ±(D⁻¹·T0)^N, so Δ = ±cos Nθ with cos θ = tr(D⁻¹·T0)/2 and the simple
// eigenvalues are the roots of
//   cos(kδ/2)·cos κ − sin(kδ/2)·δζ·(sin κ)/κ = 1,  κ = δ·√(ζ² + A²)  (λ = 1).
// Expanding to second order in δ gives (ζ + k/2)² + A² = 0 again; the root
// lies about A(kδ)²/24 below the continuum value (checked against it below).
std::complex<long double> cell_condition(std::complex<long double> zeta, long double a,
                                         long double k, long double delta) {
  const std::complex<long double> kappa = delta * std::sqrt(zeta * zeta + a * a);
  const std::complex<long double> sinc = std::sin(kappa) / kappa;
  return std::cos(k * delta / 2) * std::cos(kappa) - std::sin(k * delta / 2) * delta * zeta * sinc -
         1.0L;
}

Zeta sampled_wave_eigenvalue(Zeta start, double a, double k, double delta) {
  std::complex<long double> z(start.real(), start.imag());
  for (int it = 0; it < 60; ++it) {
    const long double h = 1e-7L;
    const std::complex<long double> d =
        (cell_condition(z + h, a, k, delta) - cell_condition(z - h, a, k, delta)) / (2 * h);
    z -= cell_condition(z, a, k, delta) / d;
  }
  return Zeta(static_cast<double>(z.real()), static_cast<double>(z.imag()));
}

struct PlaneWaveCase {
  const char* name;
  double amplitude, k, length;
  std::int32_t npts;
  const char *xmin, *xmax, *nx, *ymin, *ymax, *ny;
};

void PrintTo(const PlaneWaveCase& c, std::ostream* os) { *os << c.name; }

class PlaneWaveTest : public SpectrumPhysicsTest,
                      public ::testing::WithParamInterface<PlaneWaveCase> {};

TEST_P(PlaneWaveTest, SimpleEigenvalueIsTheShiftedConstantOne) {
  const PlaneWaveCase& c = GetParam();
  test::ParameterFile par;
  par.xmin = c.xmin;
  par.xmax = c.xmax;
  par.nx = c.nx;
  par.ymin = c.ymin;
  par.ymax = c.ymax;
  par.ny = c.ny;
  par.maxloops = "50";
  par.tol = "1.0E-10";
  char length[32];
  std::snprintf(length, sizeof length, "%.17g", c.length);
  const std::vector<Zeta> found =
      run(par, test::signal_file(std::to_string(c.npts), length,
                                 samples(c.npts, c.length, c.amplitude, c.k)));

  const double delta = c.length / c.npts;
  const Zeta continuum(-c.k / 2, c.amplitude);
  const Zeta sampled = sampled_wave_eigenvalue(continuum, c.amplitude, c.k, delta);
  const Zeta z = nearest(found, continuum);
  // |F′| = 2L²A at the eigenvalue: far above 1, so tol bounds the error.
  EXPECT_LE(std::abs(z - sampled), 1e-10 + kFieldRounding)
      << "found " << z << ", root for the sampled wave " << sampled;
  const double leading = c.amplitude * (c.k * delta) * (c.k * delta) / 24;
  EXPECT_NEAR(std::abs(sampled - continuum), leading, 0.05 * leading);
  EXPECT_LT(std::abs(z - continuum), 2 * leading);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaneWaveTest,
                         ::testing::Values(
                             // −1.5 ± i; the nearest double zeros are −1.5 ± 0.866i and −1.5.
                             // With L = 2π, |Δ² − 1| changes fast near the eigenvalue: the grid
                             // steps of 0.01 keep the node next to it a minimum.
                             PlaneWaveCase{"ThreeCycles", 1.0, 3.0, 6.283185307179586, 256, "-1.54",
                                           "-1.46", "9", "0.955", "1.045", "10"},
                             // k = −2 moves the spectrum the other way, to 1 ± 0.5i.  The double
                             // zeros of this wave lie at 1 and 1 ± 0.866 on the real axis.
                             PlaneWaveCase{"NegativeWavenumber", 0.5, -2.0, 6.283185307179586, 128,
                                           "0.6", "1.4", "17", "0.25", "0.8", "12"}),
                         [](const ::testing::TestParamInfo<PlaneWaveCase>& info) {
                           return std::string(info.param.name);
                         });

// The bundled example as it ships: its simple eigenvalue is that of the
// sampled wave, −0.5 + 0.99960i.
TEST_F(SpectrumPhysicsTest, BundledExampleFindsTheSimpleEigenvalue) {
  const std::filesystem::path example =
      std::filesystem::path(QUORNAVEL_SOURCE_DIR) / "examples" / "plane_wave";
  for (const char* name : {kSignalFile, kParameterFile}) {
    std::filesystem::copy_file(example / name, dir() / name);
  }
  textio::StringSink console;
  ASSERT_EQ(run_program(console, dir().path()), 0);
  const std::vector<Zeta> found = eigenvalues(read_file("Main_Sp_Zeros.dat"));
  const Zeta sampled = sampled_wave_eigenvalue({-0.5, 1.0}, 1.0, 1.0, 6.283185307179586 / 64);
  const Zeta z = nearest(found, {-0.5, 1.0});
  EXPECT_LE(std::abs(z - sampled), 1e-10 + kFieldRounding);
  EXPECT_NEAR(z.real(), -0.5, 1e-6);
  EXPECT_NEAR(z.imag(), 0.99960, 5e-6);
}

}  // namespace
}  // namespace quornavel
