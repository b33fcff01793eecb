// ns per element of the exp-family lane batches on AVX2 and AVX-512 against
// the C library's scalar calls, on batches of 4096 arguments.  "Cell"
// arguments are those of the grid cells of a finely sampled real signal
// (|Im k| < ln2/2, k² of moderate size); "Wide" ones run over the ranges a
// grid far from the real axis reaches (|b| up to 700).  The counter
// ns_per_element is the figure to compare.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "libm_lanes/libm_lanes.h"
#include "libm_lanes/self_checks.h"

namespace quornavel::libm_lanes {
namespace {

constexpr std::size_t kBatch = 4096;

std::vector<double> uniform(double lo, double hi, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> v(kBatch);
  for (auto& x : v) x = d(gen);
  return v;
}

void per_element(benchmark::State& state) {
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(kBatch),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: 0 scalar library, 1 AVX2, 2 AVX-512.  Range 0: cell, 1: wide.
enum Way { kScalar, kAvx2, kAvx512 };

bool skip(benchmark::State& state, int way) {
  if (way == kScalar) return false;
  const Isa isa = way == kAvx512 ? Isa::kAvx512 : Isa::kAvx2;
  if (!processor_has(isa)) {
    state.SkipWithError("processor lacks the instruction set");
    return true;
  }
  return false;
}

Isa isa_of(int way) { return way == kAvx512 ? Isa::kAvx512 : Isa::kAvx2; }

void BM_CoshSinh(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  if (skip(state, way)) return;
  const std::vector<double> b =
      state.range(1) == 0 ? uniform(-0.346, 0.346, 1) : uniform(-700.0, 700.0, 1);
  std::vector<double> ch(kBatch), sh(kBatch);
  for (auto _ : state) {
    if (way == kScalar) {
      for (std::size_t i = 0; i < kBatch; ++i) {
        ch[i] = std::cosh(b[i]);
        sh[i] = std::sinh(b[i]);
      }
    } else {
      cosh_sinh_batch(isa_of(way), b.data(), ch.data(), sh.data(), kBatch);
    }
    benchmark::DoNotOptimize(ch.data());
    benchmark::DoNotOptimize(sh.data());
  }
  per_element(state);
}

template <double (*Library)(double), void (*Batch)(Isa, const double*, double*, std::size_t)>
void unary(benchmark::State& state, double lo, double hi) {
  const int way = static_cast<int>(state.range(0));
  if (skip(state, way)) return;
  const std::vector<double> x = uniform(lo, hi, 2);
  std::vector<double> y(kBatch);
  for (auto _ : state) {
    if (way == kScalar) {
      for (std::size_t i = 0; i < kBatch; ++i) y[i] = Library(x[i]);
    } else {
      Batch(isa_of(way), x.data(), y.data(), kBatch);
    }
    benchmark::DoNotOptimize(y.data());
  }
  per_element(state);
}

double library_expm1(double x) { return std::expm1(x); }
double library_exp(double x) { return std::exp(x); }

void BM_Expm1(benchmark::State& state) {
  if (state.range(1) == 0)
    unary<library_expm1, expm1_batch>(state, -0.346, 0.346);
  else
    unary<library_expm1, expm1_batch>(state, -40.0, 40.0);
}

void BM_Exp(benchmark::State& state) {
  if (state.range(1) == 0)
    unary<library_exp, exp_batch>(state, 0.35, 22.0);
  else
    unary<library_exp, exp_batch>(state, -500.0, 700.0);
}

void BM_Hypot(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  if (skip(state, way)) return;
  const double span = state.range(1) == 0 ? 100.0 : 1e200;
  const std::vector<double> x = uniform(-span, span, 3), y = uniform(-span, span, 4);
  std::vector<double> h(kBatch);
  for (auto _ : state) {
    if (way == kScalar) {
      for (std::size_t i = 0; i < kBatch; ++i) h[i] = std::hypot(x[i], y[i]);
    } else {
      hypot_batch(isa_of(way), x.data(), y.data(), h.data(), kBatch);
    }
    benchmark::DoNotOptimize(h.data());
  }
  per_element(state);
}

void BM_Csqrt(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  if (skip(state, way)) return;
  const double span = state.range(1) == 0 ? 100.0 : 1e200;
  const std::vector<double> re = uniform(-span, span, 5), im = uniform(-span, span, 6);
  std::vector<double> r(kBatch), s(kBatch);
  for (auto _ : state) {
    if (way == kScalar) {
      for (std::size_t i = 0; i < kBatch; ++i) {
        const std::complex<double> z = std::sqrt(std::complex<double>(re[i], im[i]));
        r[i] = z.real();
        s[i] = z.imag();
      }
    } else {
      csqrt_batch(isa_of(way), re.data(), im.data(), r.data(), s.data(), kBatch);
    }
    benchmark::DoNotOptimize(r.data());
    benchmark::DoNotOptimize(s.data());
  }
  per_element(state);
}

// The start-up check of the whole family on one instruction set, in ms.
void BM_SelfCheck(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  if (skip(state, way)) return;
  for (auto _ : state) benchmark::DoNotOptimize(exp_family_self_check(isa_of(way)));
  state.SetLabel(way == kAvx512 ? "avx512" : "avx2");
}

void ways_and_ranges(benchmark::internal::Benchmark* b) {
  b->ArgNames({"way", "wide"});
  for (int range : {0, 1})
    for (int way : {kScalar, kAvx2, kAvx512}) b->Args({way, range});
}

BENCHMARK(BM_CoshSinh)->Apply(ways_and_ranges);
BENCHMARK(BM_Expm1)->Apply(ways_and_ranges);
BENCHMARK(BM_Exp)->Apply(ways_and_ranges);
BENCHMARK(BM_Hypot)->Apply(ways_and_ranges);
BENCHMARK(BM_Csqrt)->Apply(ways_and_ranges);
BENCHMARK(BM_SelfCheck)->Arg(kAvx2)->Arg(kAvx512)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quornavel::libm_lanes
BENCHMARK_MAIN();
