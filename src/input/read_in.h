// First stage: reads the signal and the run parameters, scales them and
// echoes them on the console.
#ifndef QUORNAVEL_INPUT_READ_IN_H_
#define QUORNAVEL_INPUT_READ_IN_H_

#include <cstdint>
#include <filesystem>
#include <vector>

#include "model/records.h"
#include "model/run.h"
#include "textio/sink.h"

namespace quornavel {

inline constexpr const char* kSignalFile = "inp_series_dst.dat";
inline constexpr const char* kParameterFile = "par_dst.dat";

// What the two input files say, scaled as a run takes it: the records that
// read_in sets, and the values of the parameter file that no record keeps.
struct Inputs {
  Disc disc;
  Segnale segnale;
  Newton newton;
  double lambda = 0.0;
  double carrier = 0.0;
  Grid grid;
  double s = 0.0;  // the sign of the nonlinear term
  // The grid's far ends, ymax λ-scaled as ymin is (the records keep only
  // the steps to them).
  double xmax = 0.0;
  double ymax = 0.0;
  std::int32_t ma_flag = 0;
  std::int32_t option = 0;  // read and unused
};

// The 14 values of par_dst.dat as written there: ymin and ymax not yet
// multiplied by lambda.
struct ParameterValues {
  double lambda = 0.0;
  double s = 0.0;
  double xmin = 0.0;
  double ymin = 0.0;
  double xmax = 0.0;
  double ymax = 0.0;
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  std::int32_t maxloops = 0;
  double tol = 0.0;
  std::int32_t ma_flag = 0;
  std::int32_t option = 0;
  std::int32_t grid_out = 0;
  double carrier = 0.0;
};

// What a run makes of its inputs: `samples` (npts of them as the signal
// file counts them, unscaled) over a series of `length`, with the parameters
// `p`, scaled as read_inputs scales what it read.  The one place where the
// signal and the grid are scaled, for the files and for callers that hold
// the values in memory alike.
Inputs scaled_inputs(std::int32_t npts, std::vector<Cplx> samples, double length,
                     const ParameterValues& p);

// Reads both files in `dir` and scales them, writing the stage's echo on
// `echo` as it goes (or nothing).  Throws IoError for a missing or
// unreadable file, a bad record, or a count beyond the limits of the data
// model.
Inputs read_inputs(const std::filesystem::path& dir, textio::RecordSink& echo);
Inputs read_inputs(const std::filesystem::path& dir);

// segnale, disc, newton, lambda and carrier of costanti, and grid of `shared`
// from `in`: the records that the first stage sets.
void set_input_records(SharedRecords& shared, Inputs in);

// First stage: read_inputs on the run's directory and console, into the
// records (set_input_records); then tells them to the other processes of the
// run (kInputsStep).
void read_in(Run& run);

}  // namespace quornavel

#endif  // QUORNAVEL_INPUT_READ_IN_H_
