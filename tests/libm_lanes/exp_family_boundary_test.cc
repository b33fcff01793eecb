// Tables of the awkward arguments of the exp-family batches: each branch
// threshold of the library's code with its neighbours, ±0, subnormals,
// infinities, NaN with payloads, and the rescaling bounds of hypot and csqrt.
// Each row says whether the vector lanes compute it or the library's call
// does; the batch must give the library's bits either way, at every lane
// position, in partial vectors, and in place.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "libm_lanes/exp_family_detail.h"
#include "libm_lanes/lane_test_support.h"
#include "libm_lanes/libm_lanes.h"
#include "libm_lanes/self_checks.h"

namespace quornavel::libm_lanes {
namespace {

using testing::from_bits;
using testing::hex;
using testing::same_bits;

constexpr bool L = true;   // computed in the vector lanes
constexpr bool S = false;  // left to the library's scalar call

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kNanPayload = from_bits(0xfff800000000beefULL);
const double kSignalingNan = from_bits(0x7ff0000000000001ULL);
constexpr double kInf = HUGE_VAL;
constexpr double kMinSub = 0x1p-1074;
constexpr double kMaxSub = 0x1p-1022 - 0x1p-1074;
constexpr double kLn2 = 0x1.62e42fefa39efp-1;

double below(double x) { return std::nextafter(x, -kInf); }
double above(double x) { return std::nextafter(x, kInf); }

// What the scalar marker writes: a NaN no library call returns here.
const double kMarker = from_bits(0x7ff4000000005ca1ULL);
void mark_cosh_sinh(double, double& ch, double& sh) { ch = sh = kMarker; }
double mark_unary(double) { return kMarker; }
double mark_hypot(double, double) { return kMarker; }
void mark_csqrt(double, double, double& r, double& i) { r = i = kMarker; }

struct Real {
  double x;
  bool lanes;
};

struct Complex {
  double a, b;
  bool lanes;
};

// |b| thresholds of cosh and sinh: 2^-55 (cosh = 1), 2^-28 (sinh = b), the
// high word 0x3fd62e43 (ln2/2: expm1 below, exp above for cosh), 1 (sinh's
// two expm1 forms), 22 (exp alone above), 0x40862e42 (709.78: rescaling).
const std::vector<Real> kCoshSinhCases = {
    {0.0, L},
    {-0.0, L},
    {kMinSub, L},
    {-kMaxSub, L},
    {DBL_MIN, L},
    {below(0x1p-55), L},
    {0x1p-55, L},
    {-0x1p-55, L},
    {below(0x1p-28), L},
    {0x1p-28, L},
    {-above(0x1p-28), L},
    {below(0x1.62e43p-2), L},
    {0x1.62e43p-2, L},
    {-0x1.62e43p-2, L},
    {kLn2 / 2, L},
    {below(1.0), L},
    {1.0, L},
    {-1.0, L},
    {below(22.0), L},
    {22.0, L},
    {-22.0, L},
    {(127.5 * kLn2) / 128, L},
    {(128.5 * kLn2) / 128, L},
    {-above((128.5 * kLn2) / 128), L},
    {below(0x1.62e42p+9), L},
    {-below(0x1.62e42p+9), L},
    {0x1.62e42p+9, S},
    {-0x1.62e42p+9, S},
    {0x1.633ce8fb9f87dp+9, S},
    {710.0, S},
    {DBL_MAX, S},
    {kInf, S},
    {-kInf, S},
    {kNan, S},
    {kNanPayload, S},
    {kSignalingNan, S},
};

// expm1's thresholds: 2^-54 (x itself), ln2/2 (k = 0), 1.5·ln2 (k = ±1),
// (k + ½)·ln2 where the reduction's k changes (19 → 20 changes the final
// form, 56 → 57 too), 56·ln2 (−1 below −56·ln2), 709.78 (overflow branch).
const std::vector<Real> kExpm1Cases = {
    {0.0, L},
    {-0.0, L},
    {kMinSub, L},
    {-kMinSub, L},
    {kMaxSub, L},
    {-DBL_MIN, L},
    {below(0x1p-54), L},
    {0x1p-54, L},
    {-0x1p-54, L},
    {below(0x1.62e43p-2), L},
    {0x1.62e43p-2, L},
    {-0x1.62e43p-2, L},
    {below(0x1.0a2b2p+0), L},
    {0x1.0a2b2p+0, L},
    {-0x1.0a2b2p+0, L},
    {-below(0x1.0a2b2p+0), L},
    {2.5 * kLn2, L},
    {-2.5 * kLn2, L},
    {below(19.5 * kLn2), L},
    {above(19.5 * kLn2), L},
    {below(56.5 * kLn2), L},
    {above(56.5 * kLn2), L},
    {-56.5 * kLn2, L},
    {below(0x1.3687ap+5), L},
    {0x1.3687ap+5, L},
    {-below(0x1.3687ap+5), L},
    {-0x1.3687ap+5, L},
    {-1000.0, L},
    {-DBL_MAX, L},
    {below(0x1.62e42p+9), L},
    {0x1.62e42p+9, S},
    {0x1.62e42fefa39efp+9, S},
    {710.0, S},
    {DBL_MAX, S},
    {kInf, S},
    {-kInf, S},
    {kNan, S},
    {kNanPayload, S},
    {kSignalingNan, S},
};

// exp's thresholds: 2^-54 (1 + x), 512 (scaled result), 709.78 (the lanes'
// end), and where the table index k·ln2/128 changes.
const std::vector<Real> kExpCases = {
    {0.0, L},
    {-0.0, L},
    {kMinSub, L},
    {-kMaxSub, L},
    {below(0x1p-54), L},
    {0x1p-54, L},
    {-0x1p-54, L},
    {below(0.5 * kLn2 / 128), L},
    {0.5 * kLn2 / 128, L},
    {above(0.5 * kLn2 / 128), L},
    {-(0.5 * kLn2 / 128), L},
    {below(127.5 * kLn2 / 128), L},
    {127.5 * kLn2 / 128, L},
    {-(127.5 * kLn2 / 128), L},
    {-above(128.5 * kLn2 / 128), L},
    {below(512.0), L},
    {512.0, L},
    {-below(512.0), L},
    {-512.0, S},
    {708.0, L},
    {below(0x1.62e42p+9), L},
    {0x1.62e42p+9, S},
    {0x1.62e42fefa39efp+9, S},
    {-708.0, S},
    {-745.0, S},
    {-746.0, S},
    {1024.0, S},
    {DBL_MAX, S},
    {-DBL_MAX, S},
    {kInf, S},
    {-kInf, S},
    {kNan, S},
    {kNanPayload, S},
    {kSignalingNan, S},
};

// hypot: ax + ay once ay <= ax·2^-54; scaled down above ax = 2^511, up below
// ay = 2^-459; the kernel's two corrections (2·ay against the root).
const std::vector<Complex> kHypotCases = {
    {0.0, 0.0, L},
    {-0.0, 0.0, L},
    {kMinSub, -kMinSub, L},
    {DBL_MIN, kMaxSub, L},
    {3.0, 4.0, L},
    {-4.0, 3.0, L},
    {1.0, 1.0, L},
    {1.0, 0.1, L},
    {1.0, 0x1p-54, L},
    {1.0, above(0x1p-54), L},
    {-0x1p-54, 1.0, L},
    {0x1p511, 1.0, L},
    {above(0x1p511), 0x1p458, L},
    {above(0x1p511), 0x1p457, L},
    {0x1p600, 0x1p599, L},
    {DBL_MAX, DBL_MAX, L},
    {DBL_MAX, 1.0, L},
    {-DBL_MAX, 0x1p970, L},
    {0x1p-459, 0x1p-459, L},
    {below(0x1p-459), 0x1p-459, L},
    {0x1p-459, below(0x1p-459), L},
    {0x1p-405, below(0x1p-459), L},
    {above(0x1p-405), below(0x1p-459), L},
    {kMinSub, 0x1p-1000, L},
    {kInf, kNan, S},
    {kNan, -kInf, S},
    {kNan, 1.0, S},
    {0.0, kNanPayload, S},
    {kSignalingNan, kInf, S},
    {kInf, 0.0, S},
    {-kInf, -kInf, S},
};

// csqrt: a zero imaginary part (either sign of either zero), a zero real
// part (|Im| against 2·DBL_MIN), the two signs of Re for the general form,
// and the rescalings left to the library: a part above DBL_MAX/4, or two
// nonzero parts below 2·DBL_MIN.
constexpr double kQuarterMax = 0x1.fffffffffffffp+1021;
constexpr double kTwiceMin = 0x1p-1021;
const std::vector<Complex> kCsqrtCases = {
    {0.0, 0.0, L},
    {-0.0, 0.0, L},
    {0.0, -0.0, L},
    {-0.0, -0.0, L},
    {4.0, 0.0, L},
    {-4.0, 0.0, L},
    {-4.0, -0.0, L},
    {4.0, -0.0, L},
    {kMinSub, 0.0, L},
    {-kMinSub, -0.0, L},
    {DBL_MAX, 0.0, L},
    {-DBL_MAX, -0.0, L},
    {0.0, 2.0, L},
    {0.0, -2.0, L},
    {-0.0, 2.0, L},
    {0.0, kMinSub, L},
    {-0.0, -kMinSub, L},
    {0.0, below(kTwiceMin), L},
    {0.0, kTwiceMin, L},
    {0.0, DBL_MAX, L},
    {1.0, 1.0, L},
    {-1.0, 1.0, L},
    {-1.0, -1.0, L},
    {1.0, -1.0, L},
    {-3.0, 4.0, L},
    {1.0, -kMinSub, L},
    {-kMinSub, 1.0, L},
    {kTwiceMin, below(kTwiceMin), L},
    {below(kTwiceMin), kTwiceMin, L},
    {kQuarterMax, 1.0, L},
    {1.0, -kQuarterMax, L},
    {-kQuarterMax, kQuarterMax, L},
    {kMinSub, kMinSub, S},
    {below(kTwiceMin), -below(kTwiceMin), S},
    {-kMinSub, kMaxSub, S},
    {above(kQuarterMax), 1.0, S},
    {1.0, above(kQuarterMax), S},
    {-above(kQuarterMax), -1.0, S},
    {DBL_MAX, DBL_MAX, S},
    {kInf, 1.0, S},
    {-kInf, 1.0, S},
    {1.0, kInf, S},
    {1.0, -kInf, S},
    {kNan, 1.0, S},
    {1.0, kNan, S},
    {kNan, kInf, S},
    {-kInf, kNan, S},
    {kInf, kNan, S},
    {0.0, kNanPayload, S},
    {kNan, 0.0, S},
    {kSignalingNan, 1.0, S},
};

class ExpFamilyBoundaries : public testing::LaneIdentityTest {
 protected:
  bool avx512() const { return GetParam() == Isa::kAvx512; }
};

// Every offset of the table within an 8-lane vector, after a filler prefix,
// so each case meets each lane position and the batch ends in every tail.
template <class Run>
void at_every_offset(Run run) {
  for (std::size_t offset = 0; offset < 8; ++offset) run(offset);
}

TEST_P(ExpFamilyBoundaries, CoshSinh) {
  const Isa isa = GetParam();
  const auto marked = avx512() ? detail::cosh_sinh_avx512 : detail::cosh_sinh_avx2;
  at_every_offset([&](std::size_t offset) {
    std::vector<double> b(offset, 0.25);
    for (const Real& c : kCoshSinhCases) b.push_back(c.x);
    std::vector<double> ch(b.size()), sh(b.size());
    cosh_sinh_batch(isa, b.data(), ch.data(), sh.data(), b.size());
    std::vector<double> mc(b.size()), ms(b.size());
    marked(b.data(), mc.data(), ms.data(), b.size(), mark_cosh_sinh);
    for (std::size_t i = 0; i < kCoshSinhCases.size(); ++i) {
      const double x = b[offset + i];
      EXPECT_TRUE(same_bits(ch[offset + i], std::cosh(x))) << "cosh " << hex(x);
      EXPECT_TRUE(same_bits(sh[offset + i], std::sinh(x))) << "sinh " << hex(x);
      EXPECT_EQ(!same_bits(mc[offset + i], kMarker), kCoshSinhCases[i].lanes) << hex(x);
    }
    cosh_sinh_batch(isa, b.data(), b.data(), sh.data(), b.size());  // cosh in place
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_TRUE(same_bits(b[i], ch[i]));
  });
}

template <class Batch, class Marked, class Library>
void check_real_table(const std::vector<Real>& rows, Batch batch, Marked marked, Library library) {
  at_every_offset([&](std::size_t offset) {
    std::vector<double> x(offset, 0.25);
    for (const Real& c : rows) x.push_back(c.x);
    std::vector<double> y(x.size()), m(x.size());
    batch(x.data(), y.data(), x.size());
    marked(x.data(), m.data(), x.size(), mark_unary);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double v = x[offset + i];
      EXPECT_TRUE(same_bits(y[offset + i], library(v)))
          << hex(v) << " gives " << hex(y[offset + i]) << ", library " << hex(library(v));
      EXPECT_EQ(!same_bits(m[offset + i], kMarker), rows[i].lanes) << hex(v);
    }
    batch(x.data(), x.data(), x.size());  // in place
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(same_bits(x[i], y[i]));
  });
}

TEST_P(ExpFamilyBoundaries, Expm1) {
  const Isa isa = GetParam();
  check_real_table(
      kExpm1Cases, [isa](const double* x, double* y, std::size_t n) { expm1_batch(isa, x, y, n); },
      avx512() ? detail::expm1_avx512 : detail::expm1_avx2, [](double x) { return std::expm1(x); });
}

TEST_P(ExpFamilyBoundaries, Exp) {
  const Isa isa = GetParam();
  check_real_table(
      kExpCases, [isa](const double* x, double* y, std::size_t n) { exp_batch(isa, x, y, n); },
      avx512() ? detail::exp_avx512 : detail::exp_avx2, [](double x) { return std::exp(x); });
}

TEST_P(ExpFamilyBoundaries, Hypot) {
  const Isa isa = GetParam();
  const auto marked = avx512() ? detail::hypot_avx512 : detail::hypot_avx2;
  at_every_offset([&](std::size_t offset) {
    std::vector<double> x(offset, 0.25), y(offset, 0.5);
    for (const Complex& c : kHypotCases) {
      x.push_back(c.a);
      y.push_back(c.b);
    }
    std::vector<double> h(x.size()), m(x.size());
    hypot_batch(isa, x.data(), y.data(), h.data(), x.size());
    marked(x.data(), y.data(), m.data(), x.size(), mark_hypot);
    for (std::size_t i = 0; i < kHypotCases.size(); ++i) {
      const double a = x[offset + i], b = y[offset + i];
      EXPECT_TRUE(same_bits(h[offset + i], std::hypot(a, b))) << hex(a) << ", " << hex(b);
      EXPECT_EQ(!same_bits(m[offset + i], kMarker), kHypotCases[i].lanes)
          << hex(a) << ", " << hex(b);
    }
  });
}

TEST_P(ExpFamilyBoundaries, Csqrt) {
  const Isa isa = GetParam();
  const auto marked = avx512() ? detail::csqrt_avx512 : detail::csqrt_avx2;
  at_every_offset([&](std::size_t offset) {
    std::vector<double> re(offset, 0.25), im(offset, 0.5);
    for (const Complex& c : kCsqrtCases) {
      re.push_back(c.a);
      im.push_back(c.b);
    }
    std::vector<double> r(re.size()), s(re.size()), mr(re.size()), ms(re.size());
    csqrt_batch(isa, re.data(), im.data(), r.data(), s.data(), re.size());
    marked(re.data(), im.data(), mr.data(), ms.data(), re.size(), mark_csqrt);
    for (std::size_t i = 0; i < kCsqrtCases.size(); ++i) {
      const double a = re[offset + i], b = im[offset + i];
      const std::complex<double> want = std::sqrt(std::complex<double>(a, b));
      EXPECT_TRUE(same_bits(r[offset + i], want.real()) && same_bits(s[offset + i], want.imag()))
          << hex(a) << ", " << hex(b) << " gives " << hex(r[offset + i]) << ", "
          << hex(s[offset + i]) << "; library " << hex(want.real()) << ", " << hex(want.imag());
      EXPECT_EQ(!same_bits(mr[offset + i], kMarker), kCsqrtCases[i].lanes)
          << hex(a) << ", " << hex(b);
    }
    csqrt_batch(isa, re.data(), im.data(), re.data(), im.data(), re.size());  // in place
    for (std::size_t i = 0; i < re.size(); ++i)
      EXPECT_TRUE(same_bits(re[i], r[i]) && same_bits(im[i], s[i])) << i;
  });
}

TEST_P(ExpFamilyBoundaries, EmptyBatchWritesNothing) {
  const Isa isa = GetParam();
  double in = 1.0, out = 7.0, out2 = 7.0;
  cosh_sinh_batch(isa, &in, &out, &out2, 0);
  expm1_batch(isa, &in, &out, 0);
  exp_batch(isa, &in, &out, 0);
  hypot_batch(isa, &in, &in, &out, 0);
  csqrt_batch(isa, &in, &in, &out, &out2, 0);
  EXPECT_EQ(out, 7.0);
  EXPECT_EQ(out2, 7.0);
}

TEST_P(ExpFamilyBoundaries, SelfCheckPasses) { EXPECT_TRUE(exp_family_self_check(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Isas, ExpFamilyBoundaries, ::testing::Values(Isa::kAvx2, Isa::kAvx512),
                         [](const auto& info) { return testing::isa_name(info.param); });

}  // namespace
}  // namespace quornavel::libm_lanes
