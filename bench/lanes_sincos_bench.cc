// ns per element of sincos_batch on AVX2 and AVX-512 against the library's
// own sincos called element by element, for arguments in each branch of the
// library's code and for a mix of them.  The counter ns_per_element is the
// figure to read (shown in seconds: "3.1n" is 3.1 ns).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "libm_lanes/libm_lanes.h"
#include "libm_lanes/self_checks.h"

namespace quornavel::libm_lanes {
namespace {

constexpr std::size_t kBatch = 1024;

struct Range {
  double lo, hi;
  bool log_spaced;
};

// The library's branches (and below 0.855469 all three together, the cells'
// usual case); "mixed" draws |x| below 4 with the densest share below 1, as
// coarse grids give.
const Range kRanges[] = {
    {0x1p-27, 0.126, false},        // 0: Taylor sine
    {0.126, 0.85546875, false},     // 1: table
    {0.0, 0.85546875, false},       // 2: all below 0.855469
    {0.85546875, 2.426265, false},  // 3: π/2 − x
    {2.426265, 20.0, false},        // 4: reduction, small multiples
    {20.0, 1e8, true},              // 5: reduction, large multiples
    {1e-3, 4.0, true},              // 6: mixed
};

std::vector<double> arguments(const Range& r) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> xs(kBatch);
  for (double& x : xs) {
    const double u = unit(gen);
    x = r.log_spaced ? r.lo * std::pow(r.hi / r.lo, u) : r.lo + (r.hi - r.lo) * u;
  }
  return xs;
}

void set_counter(benchmark::State& state) {
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(kBatch),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Library(benchmark::State& state) {
  const std::vector<double> xs = arguments(kRanges[state.range(0)]);
  std::vector<double> s(kBatch), c(kBatch);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) ::sincos(xs[i], &s[i], &c[i]);
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  set_counter(state);
}

// The batch over kBatch elements, `per_call` at a time: a kernel that holds
// one vector of grid nodes per cell calls it one vector at a time.
void Lanes(benchmark::State& state, Isa isa, std::size_t per_call = kBatch) {
  if (!processor_has(isa)) {
    state.SkipWithError("the processor lacks this instruction set");
    return;
  }
  const std::vector<double> xs = arguments(kRanges[state.range(0)]);
  std::vector<double> s(kBatch), c(kBatch);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; i += per_call) {
      sincos_batch(isa, xs.data() + i, s.data() + i, c.data() + i, per_call);
    }
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  set_counter(state);
}

void Avx2(benchmark::State& state) { Lanes(state, Isa::kAvx2); }
void Avx512(benchmark::State& state) { Lanes(state, Isa::kAvx512); }
void Avx2OneVectorPerCall(benchmark::State& state) { Lanes(state, Isa::kAvx2, 4); }
void Avx512OneVectorPerCall(benchmark::State& state) { Lanes(state, Isa::kAvx512, 8); }

void ranges(benchmark::internal::Benchmark* b) {
  b->ArgName("range");
  for (int i = 0; i < static_cast<int>(std::size(kRanges)); ++i) b->Arg(i);
}

BENCHMARK(Library)->Apply(ranges);
BENCHMARK(Avx2)->Apply(ranges);
BENCHMARK(Avx512)->Apply(ranges);
BENCHMARK(Avx2OneVectorPerCall)->Arg(2)->Arg(4);
BENCHMARK(Avx512OneVectorPerCall)->Arg(2)->Arg(4);

// The start-up self-check, whole.
void SelfCheck(benchmark::State& state) {
  const Isa isa = state.range(0) ? Isa::kAvx512 : Isa::kAvx2;
  for (auto _ : state) benchmark::DoNotOptimize(sincos_self_check(isa));
  state.SetLabel(state.range(0) ? "avx512" : "avx2");
}
BENCHMARK(SelfCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quornavel::libm_lanes

BENCHMARK_MAIN();
