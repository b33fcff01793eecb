// The eigenvalues a run of quornavel left in Main_Sp_Zeros.dat, for comparing
// the grid's result with the census.
#ifndef QUORNAVEL_CENSUS_GRID_EIGENVALUES_H_
#define QUORNAVEL_CENSUS_GRID_EIGENVALUES_H_

#include <filesystem>
#include <optional>
#include <vector>

#include "core/complex.h"

namespace quornavel::census {

inline constexpr const char* kZerosFile = "Main_Sp_Zeros.dat";

struct GridEigenvalue {
  int index = 0;  // its number in the file
  Cplx zeta;      // Re ζ and Im ζ / λ, as the file writes them
};

// nullopt when the run directory holds no Main_Sp_Zeros.dat.  Throws IoError
// ("Main_Sp_Zeros.dat: line N: problem") for a file that is not in its layout:
// a count in columns 1-5, then one record per eigenvalue with Re ζ in columns
// 6-23 and Im ζ / λ in columns 24-41.  A value written as NaN or Infinity is
// read as such: it matches no point.
std::optional<std::vector<GridEigenvalue>> read_grid_eigenvalues(const std::filesystem::path& dir);

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_GRID_EIGENVALUES_H_
