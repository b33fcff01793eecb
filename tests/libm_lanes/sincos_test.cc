// The sine/cosine lanes give exactly the library's sincos bits: on many
// arguments spread over every branch the lanes reproduce (QUORNAVEL_LANE_ARGS
// per instruction set, 1e8 by default), on a table of the awkward ones, for
// every batch length and in place.  The library's own sincos is the judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libm_lanes/lane_test_support.h"
#include "libm_lanes/libm_lanes.h"
#include "libm_lanes/self_checks.h"
#include "libm_lanes/splitmix64.h"
#include "support/bits.h"

namespace quornavel::libm_lanes {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
// The library's branch limits on |x| (it compares the high word).
constexpr double kTiny = 0x1p-27;
constexpr double kTaylor = 0.126;
constexpr double kTable = 0.85546875;
constexpr double kHalfPiEnd = 0x1.368fdp+1;   // 2.426265...
constexpr double kReduceEnd = 0x1.921fbp+26;  // 105414350.0...

std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

std::string hex(double x) {
  std::ostringstream out;
  out << std::hexfloat << x << " (0x" << std::hex << bits_of(x) << ")";
  return out.str();
}

// The first few arguments whose lane results differ from the library's.
struct Differences {
  std::size_t count = 0;
  std::vector<std::string> first;

  void check(const double* x, const double* s, const double* c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      double s_lib, c_lib;
      ::sincos(x[i], &s_lib, &c_lib);
      if (!test::same_bits(s[i], s_lib) || !test::same_bits(c[i], c_lib)) {
        if (++count <= 10) {
          first.push_back("x = " + hex(x[i]) + ": lanes " + hex(s[i]) + ", " + hex(c[i]) +
                          "; library " + hex(s_lib) + ", " + hex(c_lib));
        }
      }
    }
  }
  std::string report() const {
    std::string text = std::to_string(count) + " arguments differ";
    for (const std::string& line : first) text += "\n  " + line;
    return text;
  }
};

class Stream {
 public:
  explicit Stream(std::uint64_t seed) : words_(seed) {}
  std::uint64_t next() { return words_.next(); }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // Equal shares of every binade of [lo, hi), mantissas uniform: the bits
  // straight from the stream, with no library call to get in the way.
  double log_uniform(double lo, double hi) {
    const int e_lo = std::ilogb(lo);
    const int e_hi = std::ilogb(hi);
    for (;;) {
      const int e = e_lo + static_cast<int>(below(static_cast<std::uint64_t>(e_hi - e_lo + 1)));
      const std::uint64_t mantissa = next() & 0x000fffffffffffffULL;
      const double x = e < -1022
                           ? from_bits((mantissa | (1ULL << 52)) >> (-1022 - e))
                           : from_bits((static_cast<std::uint64_t>(e + 1023) << 52) | mantissa);
      if (x >= lo && x < hi) return x;
    }
  }
  // Without a branch: a coin-flip branch mispredicts half the time and cost
  // more than all the rest of drawing an argument.
  double signed_at_random(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return from_bits(b ^ (next() << 63));
  }

 private:
  SplitMix64 words_;
};

// Table cells whose correction words in the library's table are not the
// correctly rounded values this project computes (found once by comparing
// the two tables under gdb).  The analysis says the difference, at most 39
// units of the correction's last place, can only show through a chain of
// near-ties with odds below 2^-50 per argument; these cells get arguments of
// their own, in every way the library reaches them.
constexpr int kSineCells[] = {2, 10, 23, 27, 33, 34, 36, 40, 75, 85, 90, 94, 107};
constexpr int kCosineCells[] = {26, 44, 70, 75, 79};

// An argument that lands in table cell i: directly, as π/2 − x, or after
// reduction by a multiple of π/2.
double in_cell(Stream& r, int cell) {
  const double a = (cell + r.uniform(-0.5, 0.5)) / 128;
  switch (r.below(3)) {
    case 0:
      return a;
    case 1:
      return kHalfPi - a;
    default:
      return static_cast<double>(1 + r.below(1'000'000)) * kHalfPi + r.signed_at_random(a);
  }
}

// The kinds of argument, each drawn in whole chunks so that full vectors take
// the path for their branch, and once more all mixed within vectors.
enum class Kind {
  kNearTable,     // |x| < 0.855469, all three branches at once (the cells' usual case)
  kTaylor,        // 2^-27 <= |x| < 0.126, every binade alike
  kTable,         // 0.126 <= |x| < 0.855469
  kTiny,          // subnormals up to 2^-27
  kHalfPiRange,   // 0.855469 <= |x| < 2.426265
  kReduceSmall,   // 2.426265 <= |x| < 100
  kReduceLarge,   // every binade up to 105414350
  kNearMultiple,  // within 2^-60 .. 1 of a multiple of π/2
  kCells,         // the cells listed above
  kMixed,         // any of these per element, and raw bit patterns
};
constexpr int kKinds = 10;

double draw(Stream& r, Kind kind) {
  switch (kind) {
    case Kind::kNearTable:
      return r.uniform(0.0, kTable);
    case Kind::kTaylor:
      return r.log_uniform(kTiny, kTaylor);
    case Kind::kTable:
      return r.uniform(kTaylor, kTable);
    case Kind::kTiny:
      return r.log_uniform(0x1p-1074, kTiny);
    case Kind::kHalfPiRange:
      return r.uniform(kTable, kHalfPiEnd);
    case Kind::kReduceSmall:
      return r.uniform(kHalfPiEnd, 100.0);
    case Kind::kReduceLarge:
      return r.log_uniform(kHalfPiEnd, kReduceEnd);
    case Kind::kNearMultiple: {
      const double q = static_cast<double>(2 + r.below(67'108'000));
      return q * kHalfPi + r.signed_at_random(r.log_uniform(0x1p-60, 1.0));
    }
    case Kind::kCells:
      return r.below(2) ? in_cell(r, kSineCells[r.below(std::size(kSineCells))])
                        : in_cell(r, kCosineCells[r.below(std::size(kCosineCells))]);
    case Kind::kMixed:
      if (r.below(64) == 0) return from_bits(r.next());  // anything, NaN and huge included
      return draw(r, static_cast<Kind>(r.below(kKinds - 1)));
  }
  return 0.0;
}

std::uint64_t lane_argument_count() {
  const char* text = std::getenv("QUORNAVEL_LANE_ARGS");
  if (text == nullptr || *text == '\0') return 100'000'000;
  return static_cast<std::uint64_t>(std::strtod(text, nullptr));
}

class SinCosLanes : public testing::LaneIdentityTest {};

TEST_P(SinCosLanes, AgreeWithLibraryOnManyArguments) {
  const std::uint64_t total = lane_argument_count();
  constexpr std::size_t kChunk = 1 << 16;
  const std::uint64_t chunks = (total + kChunk - 1) / kChunk;
  std::atomic<std::uint64_t> next_chunk{0};
  std::mutex merge;
  Differences all;
  auto work = [&] {
    std::vector<double> x(kChunk), s(kChunk), c(kChunk);
    Differences mine;
    for (std::uint64_t k; (k = next_chunk.fetch_add(1)) < chunks;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - k * kChunk));
      Stream r(0x1234567ULL + k);
      const Kind kind = static_cast<Kind>(k % kKinds);
      for (std::size_t i = 0; i < n; ++i) x[i] = r.signed_at_random(draw(r, kind));
      sincos_batch(isa(), x.data(), s.data(), c.data(), n);
      mine.check(x.data(), s.data(), c.data(), n);
    }
    std::lock_guard<std::mutex> lock(merge);
    all.count += mine.count;
    all.first.insert(all.first.end(), mine.first.begin(), mine.first.end());
  };
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(all.count, 0u) << all.report();
  RecordProperty("arguments", std::to_string(total));
}

// Both sides of every switch in the library's code, each in every lane
// position, among neighbours that keep the vector on the common path (0.3),
// send it through the general one (1.2), or leave a lane to the library.
std::vector<double> awkward_arguments() {
  std::vector<double> xs = {
      0.0,
      0x1p-1074,                // smallest subnormal
      0x0.fffffffffffffp-1022,  // largest subnormal
      0x1p-1022,                // smallest normal
      0x1p-28,
      0x1.fffffffffffffp-28,  // last argument with sin x = x
      kTiny,
      0x1.0000000000001p-27,
      kTaylor,  // the Taylor sine ends here
      kTable,   // 109.5/128: the first argument past the table branch
      kHalfPi,
      kHalfPiEnd,  // the first argument reduced by multiples of π/2
      kReduceEnd,  // the first argument the library reduces the slow way
      1e9,
      1e300,
      std::numeric_limits<double>::max(),
      kInf,
      std::numeric_limits<double>::quiet_NaN(),
      from_bits(0x7ff0000000000001),  // signalling NaN
      from_bits(0x7ff8deadbeef0001),  // quiet NaN with a payload
  };
  const std::size_t limits = xs.size();
  for (int i = 1; i <= 110; ++i) {
    xs.push_back((i - 0.5) / 128);            // where the table index changes
    xs.push_back(kHalfPi - (i - 0.5) / 128);  // the same, as π/2 − x
    xs.push_back(i / 128.0);                  // on a table point: no distance
  }
  for (int q : {2, 3, 4, 5, 6, 7, 8, 100, 1000, 1 << 20, 67'108'859, 67'108'860}) {
    xs.push_back(q * kHalfPi);
  }
  // Each with its neighbours two ulps away on either side.
  const std::size_t points = xs.size();
  for (std::size_t i = 0; i < points; ++i) {
    if (i < limits && !std::isfinite(xs[i])) continue;
    double down = xs[i], up = xs[i];
    for (int k = 0; k < 2; ++k) {
      down = std::nextafter(down, 0.0);
      up = std::nextafter(up, kInf);
      xs.push_back(down);
      xs.push_back(up);
    }
  }
  const std::size_t one_sign = xs.size();
  for (std::size_t i = 0; i < one_sign; ++i) xs.push_back(-xs[i]);
  return xs;
}

TEST_P(SinCosLanes, AgreeWithLibraryOnAwkwardArguments) {
  constexpr std::size_t kWidth = 16;  // two AVX-512 vectors, four AVX2 vectors
  Differences differences;
  std::size_t tested = 0;
  for (const double x : awkward_arguments()) {
    for (const double neighbour : {0.3, 1.2, 1e200}) {
      for (std::size_t at = 0; at < kWidth; ++at) {
        std::vector<double> xs(kWidth, neighbour), s(kWidth), c(kWidth);
        xs[at] = x;
        // All sixteen, and the batch that ends at this argument (a tail).
        for (const std::size_t n : {kWidth, at + 1}) {
          sincos_batch(isa(), xs.data(), s.data(), c.data(), n);
          differences.check(xs.data(), s.data(), c.data(), n);
        }
        ++tested;
      }
    }
  }
  EXPECT_EQ(differences.count, 0u) << differences.report();
  EXPECT_GT(tested, 10'000u);
}

TEST_P(SinCosLanes, EveryLengthWritesItsElementsAndNothingBeyond) {
  Stream r(99);
  for (std::size_t n = 0; n <= 40; ++n) {
    std::vector<double> x(n + 8), s(n + 8, -7.0), c(n + 8, -7.0);
    for (double& v : x) v = r.signed_at_random(draw(r, Kind::kMixed));
    sincos_batch(isa(), x.data(), s.data(), c.data(), n);
    Differences differences;
    differences.check(x.data(), s.data(), c.data(), n);
    EXPECT_EQ(differences.count, 0u) << "n = " << n << ": " << differences.report();
    for (std::size_t i = n; i < n + 8; ++i) {
      EXPECT_EQ(s[i], -7.0) << "n = " << n << ", written at " << i;
      EXPECT_EQ(c[i], -7.0) << "n = " << n << ", written at " << i;
    }
  }
}

TEST_P(SinCosLanes, InPlaceGivesTheSameBits) {
  Stream r(5);
  std::vector<double> x(1000);
  for (double& v : x) v = r.signed_at_random(draw(r, Kind::kMixed));
  std::vector<double> s(x.size()), c(x.size());
  sincos_batch(isa(), x.data(), s.data(), c.data(), x.size());
  std::vector<double> into_s = x, into_c = x, other(x.size());
  sincos_batch(isa(), into_s.data(), into_s.data(), other.data(), x.size());
  EXPECT_EQ(std::memcmp(into_s.data(), s.data(), x.size() * sizeof(double)), 0);
  sincos_batch(isa(), into_c.data(), other.data(), into_c.data(), x.size());
  EXPECT_EQ(std::memcmp(into_c.data(), c.data(), x.size() * sizeof(double)), 0);
}

// The library rounds to nearest inside sincos whatever the caller's mode;
// the batch must give its bits under the other modes too.
TEST_P(SinCosLanes, AgreeWithLibraryUnderEveryRoundingMode) {
  Stream r(11);
  std::vector<double> x(4000), s(x.size()), c(x.size());
  for (double& v : x) v = r.signed_at_random(draw(r, static_cast<Kind>(r.below(kKinds - 1))));
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    sincos_batch(isa(), x.data(), s.data(), c.data(), x.size());
    std::fesetround(FE_TONEAREST);
    Differences differences;
    differences.check(x.data(), s.data(), c.data(), x.size());
    EXPECT_EQ(differences.count, 0u) << "mode " << mode << ": " << differences.report();
  }
}

TEST_P(SinCosLanes, SelfCheckPasses) { EXPECT_TRUE(sincos_self_check(isa())); }

INSTANTIATE_TEST_SUITE_P(Isa, SinCosLanes, ::testing::Values(Isa::kAvx2, Isa::kAvx512),
                         [](const ::testing::TestParamInfo<Isa>& info) {
                           return info.param == Isa::kAvx2 ? std::string("Avx2")
                                                           : std::string("Avx512");
                         });

}  // namespace
}  // namespace quornavel::libm_lanes
