// The grid stage through its entry point: the console, Floquet_Real_Wavenumber.dat,
// the three Grid_Main files, and the grids handed to the later stages, against
// values computed node by node with calco.  Every scenario runs with one and
// with several workers; the output must not depend on the count.
#include "grid/grid_main.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/monodromy.h"
#include "grid/log_compress.h"
#include "support/bits.h"
#include "support/scaled_signal.h"
#include "support/signal_evaluator.h"
#include "support/temp_dir.h"
#include "textio/free_form.h"
#include "textio/layout.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

using test::scaled_signal;

constexpr Cplx kIunit{0.0, 1.0};
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::same_bits;
bool same_value(Cplx a, Cplx b) { return test::identical(a, b); }

// ---------------------------------------------------------------------------
// Log compression.

struct CompressCase {
  double x;
  double expected;
};

TEST(LogCompress, Table) {
  const double above_one = std::nextafter(1.0, 2.0);
  const double below_one = std::nextafter(1.0, 0.0);
  const CompressCase cases[] = {
      {10.0, 2.0},
      {100.0, 3.0},
      {-1000.0, -4.0},
      {1.0, 1.0},
      {-1.0, -1.0},
      {0.5, 0.5},
      {-0.25, -0.25},
      {1e-300, 1e-300},
      {0.0, 0.0},
      {kInf, kInf},
      {-kInf, -kInf},
      // Continuity at |x| = 1 from both sides: log10(1 + ε) + 1 rounds to 1.
      {above_one, 1.0},
      {below_one, below_one},
      {-above_one, -1.0},
      {-below_one, -below_one},
  };
  for (const CompressCase& c : cases) {
    EXPECT_TRUE(same_bits(log_compress(c.x), c.expected))
        << c.x << " gives " << log_compress(c.x) << ", expected " << c.expected;
  }
  // Sign bit and NaN pass through.
  EXPECT_TRUE(same_bits(log_compress(-0.0), -0.0));
  EXPECT_TRUE(std::isnan(log_compress(kNaN)));
  EXPECT_DOUBLE_EQ(log_compress(-3.5), -(std::log10(3.5) + 1.0));
  EXPECT_DOUBLE_EQ(log_compress(1e308), 309.0);
  // The modulus of parts near 1e200 (whose squares overflow) is about
  // 1.414e200, compressed to log10(√2) + 201.
  const double modulus = cabs(Cplx{1e200, 1e200});
  ASSERT_TRUE(std::isfinite(modulus));
  EXPECT_NEAR(log_compress(modulus), 201.0 + 0.5 * std::log10(2.0), 1e-12);
}

// ---------------------------------------------------------------------------
// The stage.

constexpr const char* kFloquet = "Floquet_Real_Wavenumber.dat";
constexpr const char* kGridFiles[] = {"Grid_Main_Real.dat", "Grid_Main_Imag.dat",
                                      "Grid_Main_Modulus.dat"};

const std::string kBanner =
    "  \n"
    "  ********************************************************\n"
    "  Computing Main Spectrum grid in complex lambda plane ...\n"
    "  ********************************************************\n"
    "  \n";
const std::string kComplete = "  Main Spectrum grid computation complete ...\n";

std::string progress(int k2, int ny) {
  char line[96];
  std::snprintf(line, sizeof line,
                "Compute Main Spectrum Grid: Integer value of Imag(Lambda) is%5d of%5d\n", k2, ny);
  return line;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text does not end with a line feed";
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// D16.8 keeps 8 significant digits: a relative error of at most 5e-8.
constexpr double kD16Precision = 5e-8;

// A Dw.d field back to a double; an exponent of three digits has no letter.
double parse_d_field(std::string field) {
  const std::size_t letter = field.find('D');
  if (letter != std::string::npos) {
    field[letter] = 'E';
  } else {
    const std::size_t sign = field.find_last_of("+-");
    if (sign != std::string::npos && sign > field.find('.')) field.insert(sign, "E");
  }
  return std::strtod(field.c_str(), nullptr);
}

// A free-form Floquet record: K1, x and the compressed Re(Δ² − 1).  The reals
// carry 17 significant digits, so they read back bit for bit.
struct FloquetRecord {
  int k1 = 0;
  double x = 0.0;
  double value = 0.0;
};

FloquetRecord parse_floquet(const std::string& line) {
  FloquetRecord r;
  std::istringstream in(line);
  std::string x, value;
  in >> r.k1 >> x >> value;
  r.x = std::strtod(x.c_str(), nullptr);
  r.value = std::strtod(value.c_str(), nullptr);
  return r;
}

// Δ² − 1 and Δ at ζ, by calco over its own copy of the signal.
class Reference {
 public:
  explicit Reference(const Segnale& seg) : ev_(seg) {}
  std::pair<Cplx, Cplx> at(Cplx zeta) {
    const CalcoResult r = ev_.calco(zeta);
    return {r.fz, r.delta};
  }

 private:
  test::SignalEvaluator ev_;
};

// A signal with some structure: a few Fourier modes over 24 samples.
Segnale test_signal() {
  std::vector<Cplx> q;
  for (int i = 0; i < 24; ++i) {
    const double x = 2.0 * 3.141592653589793 * i / 24.0;
    q.push_back(Cplx{0.8 * std::cos(x) + 0.3 * std::cos(3.0 * x + 1.0), 0.5 * std::sin(2.0 * x)});
  }
  return scaled_signal(q, 6.0, 1.0, -1.0);
}

Disc make_disc(int nx, int ny, double xmin, double dx, double ymin, double dy) {
  Disc d;
  d.nx = nx;
  d.ny = ny;
  d.xmin = xmin;
  d.dx = dx;
  d.ymin = ymin;
  d.dy = dy;
  return d;
}

class GridMainTest : public test::TempDirTest, public testing::WithParamInterface<int> {
 protected:
  void run_grid(const Segnale& seg, const Disc& disc, int grid_out) {
    run_ = std::make_unique<quornavel::Run>(console_, dir().path());
    run_->workers = GetParam();
    run_->shared.costanti.iunit = kIunit;
    run_->shared.segnale = seg;
    run_->shared.disc = disc;
    run_->shared.grid.grid_out = grid_out;
    grid_main(*run_, reti_);
  }

  std::string console() const { return console_.text(); }
  const RetiGrid& reti() const { return reti_; }
  const ComplexGrid& delta_grid() const { return run_->shared.spines_2.delta_grid; }

  // Every node's Δ² − 1 and Δ are those of calco at ζ = x(K1) + i·y(K2).
  void expect_grids_match(const Segnale& seg, const Disc& disc) {
    Reference ref(seg);
    for (int k2 = 1; k2 <= disc.ny; ++k2) {
      for (int k1 = 1; k1 <= disc.nx; ++k1) {
        const auto [fz, delta] =
            ref.at(Cplx{disc.xmin + (k1 - 1) * disc.dx, disc.ymin + (k2 - 1) * disc.dy});
        ASSERT_TRUE(same_value(reti().at(k1, k2), fz)) << "reti at " << k1 << ", " << k2;
        ASSERT_TRUE(same_value(delta_grid().at(k1, k2), delta)) << "delta at " << k1 << ", " << k2;
      }
    }
  }

 private:
  textio::StringSink console_;
  std::unique_ptr<quornavel::Run> run_;
  RetiGrid reti_;
};

INSTANTIATE_TEST_SUITE_P(Workers, GridMainTest, testing::Values(1, 3),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "_workers";
                         });

// No samples: Δ = 1 and Δ² − 1 = 0 at every node, so every file is known
// character for character.
TEST_P(GridMainTest, SmallGridWholeOutput) {
  run_grid(scaled_signal({}, 1.0, 1.0, -1.0), make_disc(3, 2, -1.0, 0.5, 0.25, 0.5), 1);

  EXPECT_EQ(console(),
            kBanner +
                "Compute Main Spectrum Grid: Integer value of Imag(Lambda) is    1 of    2\n"
                "Compute Main Spectrum Grid: Integer value of Imag(Lambda) is    2 of    2\n" +
                kComplete);
  EXPECT_EQ(read_file(kFloquet),
            "           1  -1.0000000000000000        0.0000000000000000     \n"
            "           2 -0.50000000000000000        0.0000000000000000     \n"
            "           3   0.0000000000000000        0.0000000000000000     \n");
  for (const char* name : kGridFiles) {
    EXPECT_EQ(read_file(name),
              "    3\n"
              "    2\n"
              "  0.00000000D+00  0.00000000D+00\n"
              "  0.00000000D+00  0.00000000D+00\n"
              "  0.00000000D+00  0.00000000D+00\n")
        << name;
  }
}

// nx = 3, ny = 2 over a real signal: six grid evaluations, three on the real
// axis, each file record by record.
TEST_P(GridMainTest, SmallGridAgainstCalco) {
  const Segnale seg = test_signal();
  const Disc disc = make_disc(3, 2, -0.7, 0.45, 0.15, 0.3);
  run_grid(seg, disc, 1);
  expect_grids_match(seg, disc);

  EXPECT_EQ(console(), kBanner + progress(1, 2) + progress(2, 2) + kComplete);

  Reference ref(seg);
  std::string floquet;
  for (int k1 = 1; k1 <= 3; ++k1) {
    const double x = disc.xmin + (k1 - 1) * disc.dx;
    floquet += textio::free_record({k1, x, log_compress(ref.at(Cplx{x, 0.0}).first.re)});
  }
  EXPECT_EQ(read_file(kFloquet), floquet);

  using Part = double (*)(Cplx);
  const Part parts[] = {[](Cplx f) { return f.re; }, [](Cplx f) { return f.im; },
                        [](Cplx f) { return cabs(f); }};
  const textio::Layout row_layout("(401d16.8)");
  for (int file = 0; file < 3; ++file) {
    std::string expected = "    3\n    2\n";
    for (int k1 = 1; k1 <= 3; ++k1) {
      std::vector<double> row;
      for (int k2 = 1; k2 <= 2; ++k2) {
        const Cplx zeta{disc.xmin + (k1 - 1) * disc.dx, disc.ymin + (k2 - 1) * disc.dy};
        row.push_back(log_compress(parts[file](ref.at(zeta).first)));
      }
      expected += textio::format_reals(row_layout, row);
    }
    const std::string text = read_file(kGridFiles[file]);
    EXPECT_EQ(text, expected) << kGridFiles[file];
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(lines[i].size(), 32u);
  }
}

// A row of 1000 values is written as records of 401, 401 and 198 fields, in
// K2 order.
TEST_P(GridMainTest, LongRowsContinueOnFurtherRecords) {
  const Segnale seg = scaled_signal({{0.6, 0.1}, {-0.2, 0.4}, {0.3, -0.5}}, 3.0, 1.0, -1.0);
  const Disc disc = make_disc(2, 1000, -0.5, 1.0, -1.0, 0.002);
  run_grid(seg, disc, 1);

  const std::vector<std::string> lines = lines_of(read_file("Grid_Main_Real.dat"));
  ASSERT_EQ(lines.size(), 2u + 2u * 3u);
  EXPECT_EQ(lines[0], "    2");
  EXPECT_EQ(lines[1], " 1000");
  for (int k1 = 1; k1 <= 2; ++k1) {
    std::vector<double> values;
    const std::size_t fields[] = {401, 401, 198};
    for (int r = 0; r < 3; ++r) {
      const std::string& line = lines[2 + 3 * (k1 - 1) + r];
      ASSERT_EQ(line.size(), 16 * fields[r]) << "K1 " << k1 << ", record " << r + 1;
      for (std::size_t f = 0; f < fields[r]; ++f) {
        values.push_back(parse_d_field(line.substr(16 * f, 16)));
      }
    }
    for (int k2 = 1; k2 <= 1000; ++k2) {
      const double expected = log_compress(reti().at(k1, k2).re);
      ASSERT_NEAR(values[k2 - 1], expected, kD16Precision * std::fabs(expected))
          << "K1 " << k1 << ", K2 " << k2;
    }
  }
}

// Only grid_out = 1 writes grid files: no other value opens one.
TEST_P(GridMainTest, GridFilesOnlyWhenSwitchIsOne) {
  const Segnale seg = test_signal();
  const Disc disc = make_disc(3, 2, -0.7, 0.45, 0.15, 0.3);
  for (const int grid_out : {0, 2, -1}) {
    SCOPED_TRACE(testing::Message() << "grid_out " << grid_out);
    write_file("Grid_Main_Real.dat", "earlier content\n");
    std::remove((dir() / "Grid_Main_Imag.dat").c_str());
    std::remove((dir() / "Grid_Main_Modulus.dat").c_str());
    std::remove((dir() / kFloquet).c_str());
    run_grid(seg, disc, grid_out);
    EXPECT_EQ(read_file("Grid_Main_Real.dat"), "earlier content\n");
    EXPECT_FALSE(dir().exists("Grid_Main_Imag.dat"));
    EXPECT_FALSE(dir().exists("Grid_Main_Modulus.dat"));
    EXPECT_EQ(lines_of(read_file(kFloquet)).size(), 3u);
    expect_grids_match(seg, disc);
  }
}

// nx = 0: the rows still report progress, but no node and no real-axis point
// is evaluated; an existing Floquet file keeps its content, and the grid
// files hold only nx and ny.
TEST_P(GridMainTest, NoNodesAlongTheRealAxis) {
  write_file(kFloquet, "earlier content\n");
  run_grid(test_signal(), make_disc(0, 2, -0.7, 0.45, 0.15, 0.3), 1);
  EXPECT_EQ(console(), kBanner + progress(1, 2) + progress(2, 2) + kComplete);
  EXPECT_EQ(read_file(kFloquet), "earlier content\n");
  for (const char* name : kGridFiles) EXPECT_EQ(read_file(name), "    0\n    2\n") << name;
}

// ny = 0: no progress record and no grid node, but the real-axis line in full
// and one empty record per K1 in each grid file.
TEST_P(GridMainTest, NoNodesAlongTheImaginaryAxis) {
  const Segnale seg = test_signal();
  run_grid(seg, make_disc(3, 0, -0.7, 0.45, 0.15, 0.3), 1);
  EXPECT_EQ(console(), kBanner + kComplete);
  Reference ref(seg);
  const std::vector<std::string> lines = lines_of(read_file(kFloquet));
  ASSERT_EQ(lines.size(), 3u);
  for (int k1 = 1; k1 <= 3; ++k1) {
    const FloquetRecord r = parse_floquet(lines[k1 - 1]);
    const double x = -0.7 + (k1 - 1) * 0.45;
    EXPECT_EQ(r.k1, k1);
    EXPECT_TRUE(same_bits(r.x, x));
    EXPECT_TRUE(same_bits(r.value, log_compress(ref.at(Cplx{x, 0.0}).first.re)));
  }
  for (const char* name : kGridFiles) EXPECT_EQ(read_file(name), "    3\n    0\n\n\n\n") << name;
}

// ymin = 0: the real-axis line evaluates the ζ of grid row K2 = 1.
TEST_P(GridMainTest, RealAxisLineIsFirstRowWhenYminIsZero) {
  const Disc disc = make_disc(7, 3, -2.0, 0.6, 0.0, 0.4);
  run_grid(test_signal(), disc, 0);
  const std::vector<std::string> lines = lines_of(read_file(kFloquet));
  ASSERT_EQ(lines.size(), 7u);
  for (int k1 = 1; k1 <= 7; ++k1) {
    const FloquetRecord r = parse_floquet(lines[k1 - 1]);
    EXPECT_EQ(r.k1, k1);
    EXPECT_TRUE(same_bits(r.value, log_compress(reti().at(k1, 1).re))) << "K1 " << k1;
  }
}

// x = xmin + (K1 − 1)·dx and y = ymin + (K2 − 1)·dy, each from its index: a
// step of 0.1 accumulated K − 1 times drifts from (K − 1)·0.1 in the last bits.
TEST_P(GridMainTest, NodeCoordinatesComeFromTheIndex) {
  const Segnale seg = test_signal();
  const Disc disc = make_disc(30, 30, 0.1, 0.1, 0.1, 0.1);
  run_grid(seg, disc, 0);
  expect_grids_match(seg, disc);

  const std::vector<std::string> lines = lines_of(read_file(kFloquet));
  ASSERT_EQ(lines.size(), 30u);
  Reference ref(seg);
  int x_drifts = 0;
  int y_drifts = 0;
  double x_sum = disc.xmin;
  double y_sum = disc.ymin;
  for (int k = 1; k <= 30; ++k) {
    const double x = disc.xmin + (k - 1) * disc.dx;
    const double y = disc.ymin + (k - 1) * disc.dy;
    EXPECT_TRUE(same_bits(parse_floquet(lines[k - 1]).x, x)) << "K1 " << k;
    if (!same_bits(x_sum, x)) ++x_drifts;
    // A drifted y would change the node's value.
    if (!same_bits(y_sum, y) &&
        !same_value(ref.at(Cplx{disc.xmin, y_sum}).first, reti().at(1, k))) {
      ++y_drifts;
    }
    x_sum += disc.dx;
    y_sum += disc.dy;
  }
  // The fixture tells the two ways apart.
  EXPECT_GT(x_drifts, 0);
  EXPECT_GT(y_drifts, 0);
}

// Δ² − 1 with parts near 1e199 (far up the imaginary axis): the modulus is
// formed without squaring the parts, so it stays finite and compresses to
// log10|Δ² − 1| + 1 ≈ 200.
TEST_P(GridMainTest, ModulusOfHugeValuesIsFinite) {
  run_grid(scaled_signal(std::vector<Cplx>(4), 1.0, 1.0, -1.0),
           make_disc(1, 1, 0.3, 0.0, 230.0, 0.0), 1);
  const Cplx f = reti().at(1, 1);
  ASSERT_TRUE(std::isfinite(f.re) && std::isfinite(f.im));
  ASSERT_GT(std::fabs(f.re), 1e190);
  const long double modulus = std::abs(std::complex<long double>(f.re, f.im));
  const std::vector<std::string> lines = lines_of(read_file("Grid_Main_Modulus.dat"));
  ASSERT_EQ(lines.size(), 3u);
  const double expected = static_cast<double>(std::log10(modulus)) + 1.0;
  EXPECT_NEAR(parse_d_field(lines[2]), expected, kD16Precision * expected);
}

}  // namespace
}  // namespace quornavel
