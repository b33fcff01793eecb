// First stage: reads the signal and the run parameters, scales them and
// echoes them on the console.
#ifndef QUORNAVEL_INPUT_READ_IN_H_
#define QUORNAVEL_INPUT_READ_IN_H_

#include "model/run.h"

namespace quornavel {

inline constexpr const char* kSignalFile = "inp_series_dst.dat";
inline constexpr const char* kParameterFile = "par_dst.dat";

// Fills segnale, disc, newton, lambda and carrier of costanti, and grid, and
// tells them to the other processes of the run (kInputsStep).
// Throws IoError for a missing or unreadable file, a bad record, or a count
// beyond the limits of the data model.
void read_in(Run& run);

}  // namespace quornavel

#endif  // QUORNAVEL_INPUT_READ_IN_H_
