// The eigenvalue files of the main spectrum.
#ifndef QUORNAVEL_SPECTRUM_ZEROS_FILES_H_
#define QUORNAVEL_SPECTRUM_ZEROS_FILES_H_

#include <cstdint>
#include <vector>

#include "model/run.h"

namespace quornavel {

inline constexpr const char* kZerosFile = "Main_Sp_Zeros.dat";

// An eigenvalue as the files give it: Re ζ and Im ζ/λ, the units of the
// parameter file.
inline Cplx file_units(Cplx zeta, double lambda) { return {zeta.re, zeta.im / lambda}; }

// Writes Main_Sp_Zeros.dat and its three plotting variants, dividing the
// imaginary part of every eigenvalue by lambda in place first.  The plotting
// variants stay open until the run ends.
void write_zeros_files(Run& run, std::int32_t nzeros, std::vector<Cplx>& zeri,
                       const std::vector<Cplx>& ro);

// Main_Sp_Zeros.dat alone, from eigenvalues already in the units of the
// parameter file: the count, then one record per eigenvalue with its ratio.
void rewrite_zeros_file(const Run& run, std::int32_t nzeros, const std::vector<Cplx>& zeri,
                        const std::vector<Cplx>& ro);

}  // namespace quornavel

#endif  // QUORNAVEL_SPECTRUM_ZEROS_FILES_H_
