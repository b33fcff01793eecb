#include "run/program.h"

#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "grid/grid_main.h"
#include "input/read_in.h"
#include "model/run.h"
#include "process/failure_policy.h"
#include "process/interrupt.h"
#include "process/run_lock.h"
#include "spectrum/spec_main.h"
#include "spines/spec_spine.h"
#include "summary/write_out.h"
#include "textio/partial_files.h"

namespace quornavel {
namespace {

void run_sequence(Run& run) {
  textio::RecordSink& con = run.console;
  // The main program's arrays and count, owned for the whole run.
  RetiGrid reti;
  std::vector<Cplx> zeri;
  std::vector<Cplx> ro;
  std::vector<Cplx> ac;
  std::vector<Cplx> bc;

  set_constants(run.shared);
  std::int32_t nzeros = 0;

  // The trace records are pushed out as they are written, so that a user (or
  // a script timing the stages) watching the console sees where the run is.
  // Between stages an interrupt that no parallel step has seen yet is taken.
  auto trace = [&con](std::string_view text) {
    process::throw_if_interrupted();
    con.free({text});
    con.flush();
  };
  // After each stage: the files it left open have all their records.
  auto finished = [&run, &trace](std::string_view text) {
    run.stage_finished();
    trace(text);
  };
  con.free({" Beginning of execution of program quornavel"});
  trace("In Read");
  read_in(run);
  finished("Out Read");
  trace("In Grid_Main");
  grid_main(run, reti);
  finished("Out Grid_Main");
  trace("In Spec_Main");
  spec_main(run, reti, nzeros, zeri, ro);
  finished("Out Spec_Main");
  trace("In Spec_Spine");
  spec_spine(run, reti, nzeros, zeri, ro);
  finished("Out Spec_Spine");
  write_out(run, nzeros, zeri, ro, ac, bc);
  // Files still open are completed before the closing banner: a write that
  // fails there (a full disk) must not follow a banner that says all is done.
  run.close_files();
  con.free({" "});
  con.free({" End of execution of program quornvel"});
  con.flush();
}

}  // namespace

int run_program(textio::RecordSink& console, const std::filesystem::path& dir, std::FILE* errors,
                int workers, Distribution* distribution, Progress* progress) {
  Distribution& shared_out = distribution != nullptr ? *distribution : threads_only();
  Ending ending;
  try {
    // Before anything in the directory is touched: one run at a time.
    const process::RunLock lock(dir, errors);
    textio::remove_stale_partials(dir);
    Run run(console, dir, shared_out);
    run.workers = workers;
    if (progress != nullptr) run.progress = progress;
    try {
      run_sequence(run);
      shared_out.run_ended({});
      return 0;
    } catch (...) {
      // Whatever the stages wrote to the console before the failure stays.
      try {
        console.flush();
      } catch (...) {
      }
      throw;
    }
  } catch (...) {
    ending = ending_of(std::current_exception());
  }
  // The message starts on a line of its own, not after a progress line.
  if (progress != nullptr) progress->end();
  report_ending(ending, "quornavel", errors);
  if (ending.signal != 0) {
    shared_out.run_interrupted(ending.signal);
  } else {
    shared_out.run_ended(ending.message);
  }
  return ending.status;
}

}  // namespace quornavel
