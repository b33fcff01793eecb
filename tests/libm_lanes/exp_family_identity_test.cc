// The exp-family batches against the C library's scalar calls, bit for bit,
// on QUORNAVEL_LANE_ARGS (1e8 by default) random arguments per function and
// instruction set.  The arguments are drawn branch by branch of the library's
// code (its thresholds ln2/2, 1.5·ln2, 2^-28, 2^-54, 2^-55, 1, 22, 56·ln2,
// 512, 709.78; hypot's 2^511, 2^-459 and 2^-54; csqrt's zero parts and rescalings),
// and run past the covered ranges so the merge of scalar lanes is exercised
// too.  Batches have odd lengths so every lane position meets every branch;
// every other batch holds only arguments for which whole vectors take the
// kernels' shortcuts (small |b| and x, unscaled pairs without zero parts).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <vector>

#include "libm_lanes/lane_test_support.h"
#include "libm_lanes/libm_lanes.h"

namespace quornavel::libm_lanes {
namespace {

using testing::Random;

constexpr double kHalfLn2 = 0x1.62e42fefa39efp-2;
constexpr double kExpRange = 0x1.62e42p+9;
constexpr std::uint64_t kChunk = 4093;  // prime: tails of every length

// small: only |b| < ln2/2, where whole vectors take the short expm1.
double cosh_sinh_argument(Random& r, bool small) {
  if (small)
    return r.signed_(r.below(2) ? r.uniform(0.0, kHalfLn2) : r.log_uniform(0x1p-1074, kHalfLn2));
  switch (r.below(8)) {
    case 0:
      return r.signed_(r.log_uniform(0x1p-1074, 0x1p-26));
    case 1:
      return r.signed_(r.log_uniform(0x1p-30, kHalfLn2 * 1.01));
    case 2:
    case 3:
      return r.signed_(r.uniform(0.0, kHalfLn2 * 1.01));  // the cells of a real signal
    case 4:
      return r.signed_(r.uniform(kHalfLn2 * 0.99, 1.01));
    case 5:
      return r.signed_(r.uniform(0.99, 22.01));
    case 6:
      return r.signed_(r.uniform(21.99, kExpRange + 0.01));
    default:
      return r.signed_(r.log_uniform(0x1p-60, kExpRange + 1.0));
  }
}

double expm1_argument(Random& r, bool small) {
  if (small)
    return r.signed_(r.below(2) ? r.uniform(0.0, kHalfLn2) : r.log_uniform(0x1p-1074, kHalfLn2));
  switch (r.below(8)) {
    case 0:
      return r.signed_(r.log_uniform(0x1p-1074, 0x1p-50));
    case 1:
      return r.uniform(-kHalfLn2 * 1.01, kHalfLn2 * 1.01);
    case 2:
      return r.uniform(-1.2, 1.2);  // k = ±1 and the first general k
    case 3:
      return r.uniform(-45.0, 45.0);  // every k up to 56·ln2
    case 4:
      return r.uniform(-20.0, 20.0);
    case 5:
      return r.uniform(38.0, kExpRange + 0.01);  // k up to 1024
    case 6:
      return r.uniform(-1000.0, -38.0);  // −1
    default:
      return r.signed_(r.log_uniform(0x1p-60, DBL_MAX));
  }
}

double exp_argument(Random& r, bool) {
  switch (r.below(6)) {
    case 0:
      return r.signed_(r.log_uniform(0x1p-1074, 0x1p-50));
    case 1:
      return r.uniform(-1.0, 1.0);
    case 2:
      return r.uniform(-512.0, 512.0);
    case 3:
      return r.uniform(511.0, kExpRange + 0.01);  // scaled by 2^-1009
    case 4:
      return r.uniform(-746.0, -511.0);  // left to the library
    default:
      return r.signed_(r.log_uniform(0x1p-60, 1100.0));
  }
}

// A pair (x, y) for hypot or csqrt.
struct Pair {
  double a, b;
};

// plain: only pairs that hypot takes without scaling (and csqrt without
// zero parts), so that whole vectors take the kernels' shortcuts for them.
Pair hypot_arguments(Random& r, bool plain) {
  const double ratio = r.log_uniform(0x1p-60, 1.0);
  switch (plain ? 1 + r.below(2) : r.below(6)) {
    case 0:
      return {r.signed_(r.log_uniform(0x1p-1074, DBL_MAX)),
              r.signed_(r.log_uniform(0x1p-1074, DBL_MAX))};
    case 1: {
      const double x = r.log_uniform(0x1p-100, 0x1p100);
      return {r.signed_(x), r.signed_(x * ratio)};
    }
    case 2:
      return {r.uniform(-1e3, 1e3), r.uniform(-1e3, 1e3)};
    case 3: {  // about 2^511, where the library scales down
      const double x = r.log_uniform(0x1p500, 0x1p520);
      return {r.signed_(x * ratio), r.signed_(x)};
    }
    case 4: {  // about 2^-459, where the library scales up
      const double y = r.log_uniform(0x1p-480, 0x1p-440);
      return {r.signed_(y), r.signed_(y / ratio)};
    }
    default: {  // about the 2^-54 cut to ax + ay
      const double x = r.log_uniform(0x1p-900, 0x1p900);
      return {r.signed_(x), r.signed_(x * r.log_uniform(0x1p-56, 0x1p-52))};
    }
  }
}

Pair csqrt_arguments(Random& r, bool plain) {
  const double zero = r.signed_(0.0);
  switch (plain ? r.below(2) * 5 : r.below(8)) {
    case 0:
    case 1:
      return {r.uniform(-100.0, 100.0), r.uniform(-100.0, 100.0)};  // k² of a cell
    case 2:
      return {r.signed_(r.log_uniform(0x1p-1074, DBL_MAX)),
              r.signed_(r.log_uniform(0x1p-1074, DBL_MAX))};
    case 3:
      return {r.signed_(r.log_uniform(0x1p-1074, DBL_MAX)), zero};
    case 4:
      return {zero, r.signed_(r.log_uniform(0x1p-1074, DBL_MAX))};
    case 5: {
      const Pair p = hypot_arguments(r, plain);
      return r.below(2) ? p : Pair{p.b, p.a};
    }
    case 6:
      return {r.signed_(r.log_uniform(0x1p-1074, 0x1p-1010)),
              r.signed_(r.log_uniform(0x1p-1074, 0x1p-1010))};
    default:
      return {r.signed_(r.log_uniform(0x1p1015, DBL_MAX)),
              r.signed_(r.log_uniform(0x1p-60, DBL_MAX))};
  }
}

class ExpFamilyIdentity : public testing::LaneIdentityTest {
 protected:
  static void expect_none(const std::vector<std::string>& failures) {
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  }
};

// One real function: arguments from draw, batch against library.
template <class Draw, class Batch, class Library>
std::vector<std::string> check_unary(const char* name, Draw draw, Batch batch, Library library) {
  return testing::run_parallel(
      testing::lane_argument_count(), kChunk, [&](std::uint64_t c, std::vector<std::string>& out) {
        Random r(0x5eed0000ULL + c);
        std::vector<double> x(kChunk), y(kChunk);
        for (auto& v : x) v = draw(r, c % 2 == 0);
        batch(x.data(), y.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
          if (!testing::same_bits(y[i], library(x[i])))
            out.push_back(std::string(name) + "(" + testing::hex(x[i]) +
                          ") = " + testing::hex(y[i]) + ", library " + testing::hex(library(x[i])));
      });
}

TEST_P(ExpFamilyIdentity, CoshSinh) {
  const Isa isa = GetParam();
  expect_none(testing::run_parallel(
      testing::lane_argument_count(), kChunk, [&](std::uint64_t c, std::vector<std::string>& out) {
        Random r(0xc05e0000ULL + c);
        std::vector<double> b(kChunk), ch(kChunk), sh(kChunk);
        for (auto& v : b) v = cosh_sinh_argument(r, c % 2 == 0);
        cosh_sinh_batch(isa, b.data(), ch.data(), sh.data(), b.size());
        for (std::size_t i = 0; i < b.size(); ++i) {
          if (!testing::same_bits(ch[i], std::cosh(b[i])))
            out.push_back("cosh(" + testing::hex(b[i]) + ") = " + testing::hex(ch[i]) +
                          ", library " + testing::hex(std::cosh(b[i])));
          if (!testing::same_bits(sh[i], std::sinh(b[i])))
            out.push_back("sinh(" + testing::hex(b[i]) + ") = " + testing::hex(sh[i]) +
                          ", library " + testing::hex(std::sinh(b[i])));
        }
      }));
}

TEST_P(ExpFamilyIdentity, Expm1) {
  const Isa isa = GetParam();
  expect_none(check_unary(
      "expm1", expm1_argument,
      [isa](const double* x, double* y, std::size_t n) { expm1_batch(isa, x, y, n); },
      [](double x) { return std::expm1(x); }));
}

TEST_P(ExpFamilyIdentity, Exp) {
  const Isa isa = GetParam();
  expect_none(check_unary(
      "exp", exp_argument,
      [isa](const double* x, double* y, std::size_t n) { exp_batch(isa, x, y, n); },
      [](double x) { return std::exp(x); }));
}

TEST_P(ExpFamilyIdentity, Hypot) {
  const Isa isa = GetParam();
  expect_none(testing::run_parallel(
      testing::lane_argument_count(), kChunk, [&](std::uint64_t c, std::vector<std::string>& out) {
        Random r(0x4790000ULL + c);
        std::vector<double> x(kChunk), y(kChunk), h(kChunk);
        for (std::size_t i = 0; i < x.size(); ++i) {
          const Pair p = hypot_arguments(r, c % 2 == 0);
          x[i] = p.a;
          y[i] = p.b;
        }
        hypot_batch(isa, x.data(), y.data(), h.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
          if (!testing::same_bits(h[i], std::hypot(x[i], y[i])))
            out.push_back("hypot(" + testing::hex(x[i]) + ", " + testing::hex(y[i]) + ") = " +
                          testing::hex(h[i]) + ", library " + testing::hex(std::hypot(x[i], y[i])));
      }));
}

TEST_P(ExpFamilyIdentity, Csqrt) {
  const Isa isa = GetParam();
  expect_none(testing::run_parallel(
      testing::lane_argument_count(), kChunk, [&](std::uint64_t c, std::vector<std::string>& out) {
        Random r(0xc5a7000ULL + c);
        std::vector<double> re(kChunk), im(kChunk), sr(kChunk), si(kChunk);
        for (std::size_t i = 0; i < re.size(); ++i) {
          const Pair p = csqrt_arguments(r, c % 2 == 0);
          re[i] = p.a;
          im[i] = p.b;
        }
        csqrt_batch(isa, re.data(), im.data(), sr.data(), si.data(), re.size());
        for (std::size_t i = 0; i < re.size(); ++i) {
          const std::complex<double> want = std::sqrt(std::complex<double>(re[i], im[i]));
          if (!testing::same_bits(sr[i], want.real()) || !testing::same_bits(si[i], want.imag()))
            out.push_back("csqrt(" + testing::hex(re[i]) + ", " + testing::hex(im[i]) + ") = (" +
                          testing::hex(sr[i]) + ", " + testing::hex(si[i]) + "), library (" +
                          testing::hex(want.real()) + ", " + testing::hex(want.imag()) + ")");
        }
      }));
}

INSTANTIATE_TEST_SUITE_P(Isas, ExpFamilyIdentity, ::testing::Values(Isa::kAvx2, Isa::kAvx512),
                         [](const auto& info) { return testing::isa_name(info.param); });

}  // namespace
}  // namespace quornavel::libm_lanes
