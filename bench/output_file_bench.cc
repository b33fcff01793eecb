// The cost of replacing an output whole (written under a temporary, renamed
// over the earlier file) against writing it in place (truncated at the first
// record, then written), for a file the size of one grid file of a 4001 x
// 4001 grid.  Each iteration replaces the file the iteration before wrote.
// Run with --benchmark_enable_random_interleaving=true and repetitions: the
// page cache and the disk's write-back make single runs noisy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "textio/output_file.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = std::size_t{1} << 20;
// One Grid_Main file of 4001 x 4001: 4001 rows of 4001 16-column values.
constexpr std::size_t kFileBytes = std::size_t{4001} * (4001 * 16 + 10);

// A directory beside the program's usual run directories (TMPDIR, else /tmp)
// holding one earlier file.
fs::path bench_dir() {
  static const fs::path dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/output-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

const std::string& chunk() {
  static const std::string text = [] {
    std::string s;
    while (s.size() < kChunk) s += "  0.12345678D+01";
    s.resize(kChunk);
    return s;
  }();
  return text;
}

// The way outputs were written before; with `synced`, also forced to the
// disk before it is closed, which is what a replacement that survives a
// power cut with the new content would add.
void in_place(benchmark::State& state, bool synced) {
  const fs::path path = bench_dir() / "Grid_Main_Real.dat";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
    for (std::size_t done = 0; done < kFileBytes; done += kChunk) {
      const std::size_t n = std::min(kChunk, kFileBytes - done);
      if (::write(fd, chunk().data(), n) != static_cast<ssize_t>(n)) std::abort();
    }
    if (synced && ::fsync(fd) != 0) std::abort();
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void whole_file_replacement(benchmark::State& state) {
  for (auto _ : state) {
    quornavel::textio::OutputFile file(bench_dir(), "Grid_Main_Real.dat");
    for (std::size_t done = 0; done < kFileBytes; done += kChunk) {
      file.put(std::string_view(chunk()).substr(0, std::min(kChunk, kFileBytes - done)));
    }
    file.close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

BENCHMARK_CAPTURE(in_place, written, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);
BENCHMARK_CAPTURE(in_place, forced_to_disk, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);
BENCHMARK(whole_file_replacement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
