// One monodromy evaluation (calco, and deriva with its derivative) over a
// random-phase signal of 256, 1024 and 4096 samples, by the production scalar
// kernel, by the straightforward four-pass form with csin and ccos called one
// by one (FourPass), and calco of a vector of grid nodes and deriva of a
// vector of scattered parameters by the lane kernel on AVX2 and AVX-512
// (CalcoLanes, DerivaLanes, per parameter), all of which give the same bits.  The counter
// time_per_cell is the time of one evaluation divided by its number of cells
// (the console shows it in ns): the figure that, times npts·nx·ny, predicts
// the grid stage on one processor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "core/complex.h"
#include "core/lanes/monodromy_lanes.h"
#include "core/monodromy.h"
#include "model/records.h"
#include "support/four_pass_monodromy.h"

namespace quornavel {
namespace {

constexpr double kPi = 3.141592653589793;

// A sea state over one period L = 2π: two dozen Fourier modes with random
// phases and amplitudes decaying with the wavenumber, scaled as the input
// stage scales a read signal (λ = 1, focusing S = −1).
Segnale random_phase_signal(std::int32_t npts) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
  struct Mode {
    double k, amplitude, phase;
  };
  std::vector<Mode> modes;
  for (int m = -12; m <= 12; ++m)
    modes.push_back({double(m), 0.6 / (1.0 + 0.2 * m * m), phase(gen)});

  const double length = 2.0 * kPi;
  const double lambda = 1.0;
  const double s = -1.0;
  Segnale seg;
  seg.npts = npts;
  seg.deltax = length / npts;
  for (std::int32_t i = 0; i < npts; ++i) {
    const double x = length * i / npts;
    Cplx q;
    for (const Mode& m : modes) {
      q.re += m.amplitude * std::cos(m.k * x + m.phase);
      q.im += m.amplitude * std::sin(m.k * x + m.phase);
    }
    const Cplx u = mul(Cplx{lambda * seg.deltax, 0.0}, q);
    const Cplx v = mul(Cplx{s, 0.0}, Cplx{u.re, -u.im});
    seg.u.push_back(u);
    seg.v.push_back(v);
    seg.uv.push_back(mul(u, v));
  }
  return seg;
}

// Grid nodes of a typical run, visited in turn so that no two consecutive
// evaluations share their ζ.
std::vector<Cplx> typical_nodes() {
  std::vector<Cplx> nodes;
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) nodes.push_back(Cplx{-3.0 + 6.0 * i / 7.0, 0.01 + 2.0 * j / 7.0});
  }
  return nodes;
}

// Cells per second, inverted: seconds per cell, which the console report
// shows with an SI prefix and the unit, e.g. "time_per_cell=48.2ns".
void report_per_cell(benchmark::State& state, std::int32_t npts) {
  state.counters["time_per_cell"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * npts,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Core>
Core make_core(const Segnale& seg) {
  if constexpr (std::is_same_v<Core, Monodromy>) {
    return Monodromy(signal_view(seg), Cplx{0.0, 1.0}, KernelKind::kScalar);
  } else {
    return Core(signal_view(seg), Cplx{0.0, 1.0});
  }
}

// calco of the nodes of a grid row, a vector of them at a time, per node.
void BM_CalcoLanes(benchmark::State& state, lanes::Isa isa) {
  const bool avx512 = isa == lanes::Isa::kAvx512;
  if (avx512 ? !__builtin_cpu_supports("avx512f") : !__builtin_cpu_supports("avx2")) {
    state.SkipWithError("the processor lacks this instruction set");
    return;
  }
  const auto npts = static_cast<std::int32_t>(state.range(0));
  const Segnale seg = random_phase_signal(npts);
  lanes::LaneEvaluator core(signal_view(seg), Cplx{0.0, 1.0});
  const std::size_t width = lanes::lane_count(isa);
  std::vector<Cplx> row;
  for (int j = 0; j < 8; ++j) {
    for (std::size_t i = 0; i < 8 * width; ++i) {
      row.push_back(Cplx{-3.0 + 6.0 * static_cast<double>(i) / (8.0 * width), 0.01 + 0.25 * j});
    }
  }
  std::vector<CalcoResult> out(width);
  std::size_t next = 0;
  for (auto _ : state) {
    core.calco(isa, &row[next], width, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    next = next + width == row.size() ? 0 : next + width;
  }
  state.counters["time_per_cell"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * npts * width,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// deriva of a vector of parameters at once, per parameter: the refinement's
// minima in flight, scattered over the plane as minima are.
void BM_DerivaLanes(benchmark::State& state, lanes::Isa isa) {
  const bool avx512 = isa == lanes::Isa::kAvx512;
  if (avx512 ? !__builtin_cpu_supports("avx512f") : !__builtin_cpu_supports("avx2")) {
    state.SkipWithError("the processor lacks this instruction set");
    return;
  }
  const auto npts = static_cast<std::int32_t>(state.range(0));
  const Segnale seg = random_phase_signal(npts);
  lanes::LaneEvaluator core(signal_view(seg), Cplx{0.0, 1.0});
  const std::size_t width = lanes::lane_count(isa);
  const std::vector<Cplx> nodes = typical_nodes();
  std::vector<DerivaResult> out(width);
  std::size_t next = 0;
  for (auto _ : state) {
    core.deriva(isa, &nodes[next], width, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    next = next + 2 * width > nodes.size() ? 0 : next + width;
  }
  state.counters["time_per_cell"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * npts * width,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Core>
void BM_Calco(benchmark::State& state) {
  const auto npts = static_cast<std::int32_t>(state.range(0));
  const Segnale seg = random_phase_signal(npts);
  Core core = make_core<Core>(seg);
  const std::vector<Cplx> nodes = typical_nodes();
  std::size_t next = 0;
  for (auto _ : state) {
    const CalcoResult r = core.calco(nodes[next]);
    benchmark::DoNotOptimize(r);
    next = next + 1 == nodes.size() ? 0 : next + 1;
  }
  report_per_cell(state, npts);
}

template <typename Core>
void BM_Deriva(benchmark::State& state) {
  const auto npts = static_cast<std::int32_t>(state.range(0));
  const Segnale seg = random_phase_signal(npts);
  Core core = make_core<Core>(seg);
  const std::vector<Cplx> nodes = typical_nodes();
  std::size_t next = 0;
  for (auto _ : state) {
    const DerivaResult r = core.deriva(nodes[next]);
    benchmark::DoNotOptimize(r);
    next = next + 1 == nodes.size() ? 0 : next + 1;
  }
  report_per_cell(state, npts);
}

BENCHMARK_TEMPLATE(BM_Calco, Monodromy)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(BM_CalcoLanes, Avx2, lanes::Isa::kAvx2)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(BM_CalcoLanes, Avx512, lanes::Isa::kAvx512)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Calco, FourPassMonodromy)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Deriva, Monodromy)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Deriva, FourPassMonodromy)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(BM_DerivaLanes, Avx2, lanes::Isa::kAvx2)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(BM_DerivaLanes, Avx512, lanes::Isa::kAvx512)->Arg(256)->Arg(1024)->Arg(4096);

}  // namespace
}  // namespace quornavel

BENCHMARK_MAIN();
