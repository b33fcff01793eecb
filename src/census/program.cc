#include "census/program.h"

#include <chrono>
#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "census/census.h"
#include "census/census_report.h"
#include "census/failure.h"
#include "input/read_in.h"
#include "process/interrupt.h"
#include "process/run_lock.h"
#include "run/run.h"
#include "textio/input_file.h"
#include "textio/io_error.h"
#include "textio/layout.h"
#include "textio/output_file.h"
#include "textio/partial_files.h"
#include "textio/reads.h"

namespace quornavel::census {
namespace {

// The readers echo what they read; the census shows none of it.
class DiscardSink final : public textio::RecordSink {
 public:
  void put(std::string_view) override {}
};

[[noreturn]] void input_error(const char* file, const std::string& problem) {
  throw IoError(std::string(file) + ": " + problem);
}

// xmax and ymax, which the reader keeps only as the grid's steps: lines 5 and
// 6 of the parameter file, read again by the same fixed-column reader (the
// first reading has already accepted them).
void box_ends(const std::filesystem::path& dir, double& xmax, double& ymax) {
  static const textio::Layout real_field("(E15.10)");
  textio::InputFile file(dir, kParameterFile);
  for (int line = 1; line <= 4; ++line) file.next_record("the parameters");
  xmax = textio::read_fixed_real(file, real_field, "xmax");
  ymax = textio::read_fixed_real(file, real_field, "ymax");
}

CensusInput census_input(const Run& run, const std::filesystem::path& dir) {
  const SharedRecords& sh = run.shared;
  const double lambda = sh.costanti.lambda;
  if (sh.segnale.npts <= 0) {
    input_error(kSignalFile, "no samples: Delta = 1 everywhere and its zeros are not isolated");
  }
  if (!std::isfinite(sh.segnale.deltax) || !(sh.segnale.deltax > 0.0)) {
    input_error(kSignalFile, "the length of the series must be positive and finite");
  }
  if (!std::isfinite(lambda) || lambda == 0.0) {
    input_error(kParameterFile, "lambda must be finite and not 0: it scales the imaginary axis");
  }
  double xmax = 0.0, ymax = 0.0;
  box_ends(dir, xmax, ymax);
  // Im ζ from λ·ymin to λ·ymax, both as the reader scales them.
  ymax = lambda * ymax;
  const double xmin = sh.disc.xmin, ymin = sh.disc.ymin;
  for (const double end : {xmin, xmax, ymin, ymax}) {
    if (!std::isfinite(end)) input_error(kParameterFile, "the box has an end that is not finite");
  }
  CensusInput input;
  input.signal = signal_view(sh.segnale);
  input.iunit = sh.costanti.iunit;
  input.lambda = lambda;
  input.box = {std::fmin(xmin, xmax), std::fmax(xmin, xmax), std::fmin(ymin, ymax),
               std::fmax(ymin, ymax)};
  return input;
}

}  // namespace

int run_census(const std::filesystem::path& dir, std::FILE* out, std::FILE* errors, int workers,
               std::int64_t max_evaluations, Progress* progress) {
  const auto start = std::chrono::steady_clock::now();
  std::string message;
  int interrupted_by = 0;
  try {
    // Before anything in the directory is touched: one run at a time.
    const process::RunLock lock(dir, errors);
    textio::remove_stale_partials(dir);
    DiscardSink discard;
    Run run(discard, dir);
    run.shared.costanti.iunit = Cplx{0.0, 1.0};
    read_in(run);
    const CensusInput input = census_input(run, dir);
    run.close_files();

    CensusOptions options;
    options.workers = workers > 0 ? workers : available_workers();
    options.max_evaluations = max_evaluations;
    options.progress = progress;
    const CensusResult census = take_census(input, options);

    const auto grid = read_grid_eigenvalues(dir);
    const Comparison comparison = compare(census, input.lambda, grid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    textio::OutputFile file(dir, kCensusFile);
    file.put(census_file_text(census, comparison, input.lambda, seconds));
    file.close();
    const std::string summary = summary_text(census, comparison);
    std::fputs(summary.c_str(), out);
    std::fflush(out);
    if (census.failure.empty()) return 0;
    message = std::string(kParameterFile) + ": " + census.failure;
  } catch (const process::Interrupted& e) {
    interrupted_by = e.signal();
    message = e.what();
  } catch (const IoError& e) {
    message = e.what();
  } catch (const CensusFailure& e) {
    message = std::string(kParameterFile) + ": " + e.what();
  } catch (const std::bad_alloc&) {
    message = "out of memory";
  }
  // The message starts on a line of its own, not after a progress line.
  if (progress != nullptr) progress->end();
  std::fprintf(errors, "quornavel-census: %s\n", message.c_str());
  std::fflush(errors);
  return interrupted_by != 0 ? process::interrupted_status(interrupted_by) : 1;
}

}  // namespace quornavel::census
