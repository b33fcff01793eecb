// The Newton refinement stage on its own: every grid minimum of a run
// refined, as spec_main does it, under the scalar kernel (one deriva at a
// time) and under each lane kernel (a vector of minima in flight per
// worker), with one worker and with all.  Each case's grid is evaluated once
// beforehand and its minima found as the stage finds them.  Counters:
// minima, and the time per minimum.
//
// Cases, 801 × 409 nodes and maxloops 50 as a user's first look at a sea:
//   Sea512: 512 samples over L = 2π, two dozen modes of random phase (the
//           signal of run_bench.py), Re ζ in [−3, 3], Im ζ in [0.01, 2];
//   LongSea: 512 samples over L = 512 of a Gaussian sea, σ_k = 1.5, rms 2,
//           Re ζ in [−3, 3], Im ζ in [0.01, 1.5]: a few hundred minima.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "core/complex.h"
#include "core/lanes/kernel_choice.h"
#include "grid/grid_steps.h"
#include "grid/grid_work.h"
#include "model/records.h"
#include "parallel/distribution.h"
#include "parallel/workers.h"
#include "spectrum/minima.h"
#include "spectrum/newton.h"
#include "spectrum/refine_steps.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

constexpr double kPi = 3.141592653589793;

struct Mode {
  double k, amplitude, phase;
};

// u = λδq, v = S·conj(u), uv = u·v with λ = 1 and S = −1, as read_in scales.
Segnale scaled(const std::vector<Mode>& modes, std::int32_t npts, double length) {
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
    const Cplx u = mul(Cplx{seg.deltax, 0.0}, q);
    const Cplx v = mul(Cplx{-1.0, 0.0}, Cplx{u.re, -u.im});
    seg.u.push_back(u);
    seg.v.push_back(v);
    seg.uv.push_back(mul(u, v));
  }
  return seg;
}

Segnale sea512() {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
  std::vector<Mode> modes;
  for (int m = -12; m <= 12; ++m)
    modes.push_back({double(m), 0.6 / (1.0 + 0.2 * m * m), phase(gen)});
  return scaled(modes, 512, 2.0 * kPi);
}

Segnale long_sea() {
  const double length = 512.0, sigma = 1.5, rms = 2.0;
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
  std::vector<Mode> modes;
  double power = 0.0;
  for (int m = -250; m <= 250; ++m) {
    const double k = 2.0 * kPi * m / length;
    modes.push_back({k, std::exp(-0.5 * (k / sigma) * (k / sigma)), phase(gen)});
    power += modes.back().amplitude;
  }
  for (Mode& m : modes) m.amplitude = rms * std::sqrt(m.amplitude / power);
  return scaled(modes, 512, length);
}

struct Case {
  SharedRecords shared;
  std::vector<GridNode> minima;
};

void set_grid(SharedRecords& sh, double xmin, double xmax, double ymin, double ymax) {
  sh.disc.nx = 801;
  sh.disc.ny = 409;
  sh.disc.xmin = xmin;
  sh.disc.dx = (xmax - xmin) / (sh.disc.nx - 1);
  sh.disc.ymin = ymin;
  sh.disc.dy = (ymax - ymin) / (sh.disc.ny - 1);
  sh.newton.tol = 1e-10;
  sh.newton.maxloops = 50;
  sh.costanti.iunit = Cplx{0.0, 1.0};
  sh.costanti.lambda = 1.0;
}

// The grid and its minima, as grid_main and spec_main find them.
std::unique_ptr<Case> make_case(int which) {
  auto c = std::make_unique<Case>();
  SharedRecords& sh = c->shared;
  if (which == 0) {
    sh.segnale = sea512();
    set_grid(sh, -3.0, 3.0, 0.01, 2.0);
  } else {
    sh.segnale = long_sea();
    set_grid(sh, -3.0, 3.0, 0.01, 1.5);
  }
  ComplexGrid delta(sh.disc.nx, sh.disc.ny);
  {
    GridWork work(sh, available_workers(), kernel_kind());
    threads_only().run(
        {kGridRowsStep, {}}, work.workers(), grid_rows_step(work),
        [&delta](std::size_t item) { return delta.row(static_cast<std::int32_t>(item) + 1); },
        [](std::size_t) {});
  }
  RetiGrid reti;
  reti.bind(delta);
  RealGrid rm(sh.disc.nx, sh.disc.ny);
  for (std::int32_t k2 = 1; k2 <= sh.disc.ny; ++k2) {
    for (std::int32_t k1 = 1; k1 <= sh.disc.nx; ++k1) rm.at(k1, k2) = cabs(reti.at(k1, k2));
  }
  textio::StringSink console;
  c->minima = find_minima(rm, sh.disc.nx, sh.disc.ny, console);
  return c;
}

const Case& the_case(int which) {
  static std::map<int, std::unique_ptr<Case>> cases;
  auto& c = cases[which];
  if (!c) c = make_case(which);
  return *c;
}

// range(0): the case; range(1): 1 for one worker, 0 for all.
void BM_Refinement(benchmark::State& state, KernelKind kernel) {
  if (kernel != KernelKind::kScalar &&
      (kernel_kind() == KernelKind::kScalar ||
       (kernel == KernelKind::kAvx512 && kernel_kind() != KernelKind::kAvx512))) {
    state.SkipWithError("the processor or the C library does not run this kernel");
    return;
  }
  const Case& c = the_case(static_cast<int>(state.range(0)));
  const int workers = state.range(1) == 1 ? 1 : available_workers();
  Refinements work(c.shared, workers, kernel);
  std::vector<NewtonResult> results(c.minima.size());
  for (auto _ : state) {
    refine_in_order(threads_only(), work, c.minima, results, [](std::size_t) {});
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["minima"] = static_cast<double>(c.minima.size());
  state.counters["time_per_minimum"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * c.minima.size(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"case", "one_worker"});
  for (int which : {0, 1}) {
    for (int one : {1, 0}) b->Args({which, one});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Refinement, Scalar, KernelKind::kScalar)->Apply(cases);
BENCHMARK_CAPTURE(BM_Refinement, Avx2, KernelKind::kAvx2)->Apply(cases);
BENCHMARK_CAPTURE(BM_Refinement, Avx512, KernelKind::kAvx512)->Apply(cases);

}  // namespace
}  // namespace quornavel

BENCHMARK_MAIN();
