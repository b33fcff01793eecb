// Shared pieces of the lane identity tests: where they can run, how many
// arguments to try, and a parallel driver that compares batches against the
// library's scalar calls bit for bit.
#ifndef QUORNAVEL_TESTS_LIBM_LANES_LANE_TEST_SUPPORT_H_
#define QUORNAVEL_TESTS_LIBM_LANES_LANE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libm_lanes/libm_lanes.h"
#include "libm_lanes/splitmix64.h"

namespace quornavel::libm_lanes::testing {

inline const char* isa_name(Isa isa) { return isa == Isa::kAvx512 ? "Avx512" : "Avx2"; }

// Why the lanes of `isa` cannot be held against the C library here, or
// nothing: the processor lacks the instruction set, or the running C library
// is not the one whose bits the lanes reproduce (quornavel --version says
// the same), where every comparison would fail with no fault in the lanes.
// A failed start-up self-check is no reason: the tests show where it fails.
inline std::string why_lanes_untestable(Isa isa) {
  const Reproduction& r = reproduces_running_libc(isa);
  if (r.verdict == Reproduction::Verdict::kNoProcessor ||
      r.verdict == Reproduction::Verdict::kOtherLibrary) {
    return r.reason;
  }
  return "";
}

// The lane identity tests, which hold the lanes against the C library bit
// for bit, skip as one group with that reason.
class LaneIdentityTest : public ::testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    const std::string why = why_lanes_untestable(GetParam());
    if (!why.empty()) GTEST_SKIP() << why;
  }
  Isa isa() const { return GetParam(); }
};

// Arguments per function and instruction set: QUORNAVEL_LANE_ARGS, 1e8 by
// default (a make target runs 1e9).
inline std::uint64_t lane_argument_count() {
  if (const char* text = std::getenv("QUORNAVEL_LANE_ARGS")) {
    const double count = std::strtod(text, nullptr);
    if (count >= 1.0) return static_cast<std::uint64_t>(count);
  }
  return 100'000'000;
}

inline std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

inline bool same_bits(double a, double b) { return bits_of(a) == bits_of(b); }

inline std::string hex(double x) {
  std::ostringstream out;
  out << std::hexfloat << x << " [0x" << std::hex << bits_of(x) << "]";
  return out.str();
}

// A fast generator (splitmix64) for arguments; each chunk gets its own seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : words_(seed) {}
  std::uint64_t next() { return words_.next(); }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  // Uniform in [lo, hi).
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // A double between lo and hi (both > 0) with a uniformly drawn bit
  // pattern, so every binade gets its share.
  double log_uniform(double lo, double hi) {
    const std::uint64_t a = bits_of(lo), b = bits_of(hi);
    return from_bits(a + next() % (b - a));
  }
  double signed_(double x) { return (next() & 1) ? -x : x; }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  SplitMix64 words_;
};

// Runs check(chunk_index, failures) over chunks of work on all processors
// until count arguments are done; check returns how many arguments it tried
// and appends descriptions of differing results to failures.  Returns the
// first few failures (empty when every bit agreed).
template <class Check>
std::vector<std::string> run_parallel(std::uint64_t count, std::uint64_t chunk, Check check) {
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::atomic<std::uint64_t> next_chunk{0};
  std::mutex lock;
  std::vector<std::string> failures;
  const std::uint64_t chunks = (count + chunk - 1) / chunk;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      std::vector<std::string> mine;
      for (std::uint64_t c; (c = next_chunk++) < chunks;) {
        check(c, mine);
        if (mine.size() > 5) break;
      }
      std::lock_guard<std::mutex> guard(lock);
      for (auto& f : mine)
        if (failures.size() < 10) failures.push_back(std::move(f));
    });
  for (auto& thread : pool) thread.join();
  return failures;
}

}  // namespace quornavel::libm_lanes::testing

#endif  // QUORNAVEL_TESTS_LIBM_LANES_LANE_TEST_SUPPORT_H_
