#include "run/program.h"

#include <cstdint>
#include <exception>
#include <new>
#include <vector>

#include "grid/grid_main.h"
#include "input/read_in.h"
#include "run/run.h"
#include "spectrum/spec_main.h"
#include "spines/spec_spine.h"
#include "summary/write_out.h"
#include "textio/io_error.h"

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

  run.shared.costanti.iunit = Cplx{0.0, 1.0};
  run.shared.pi = 3.141592653589793;
  std::int32_t nzeros = 0;

  con.free({" Beginning of execution of program quornavel"});
  con.free({"In Read"});
  read_in(run);
  con.free({"Out Read"});
  con.free({"In Grid_Main"});
  grid_main(run, reti);
  con.free({"Out Grid_Main"});
  con.free({"In Spec_Main"});
  spec_main(run, reti, nzeros, zeri, ro);
  con.free({"Out Spec_Main"});
  con.free({"In Spec_Spine"});
  spec_spine(run, reti, nzeros, zeri, ro);
  con.free({"Out Spec_Spine"});
  write_out(run, nzeros, zeri, ro, ac, bc);
  con.free({" "});
  con.free({" End of execution of program quornvel"});
  run.close_files();
  con.flush();
}

}  // namespace

int run_program(textio::RecordSink& console, const std::filesystem::path& dir, std::FILE* errors) {
  const char* failure = nullptr;
  std::string message;
  try {
    Run run(console, dir);
    try {
      run_sequence(run);
      return 0;
    } catch (...) {
      // Whatever the stages wrote to the console before the failure stays.
      try {
        console.flush();
      } catch (const IoError&) {
      }
      throw;
    }
  } catch (const IoError& e) {
    message = e.what();
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    message = std::string("internal error: ") + e.what();
  }
  if (failure != nullptr) message = failure;
  std::fprintf(errors, "quornavel: %s\n", message.c_str());
  std::fflush(errors);
  return 1;
}

}  // namespace quornavel
