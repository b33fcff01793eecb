// quornavel-census as a whole: reads a run directory, takes the census of the
// grid's box, writes census.dat and a summary.
#ifndef QUORNAVEL_CENSUS_PROGRAM_H_
#define QUORNAVEL_CENSUS_PROGRAM_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "terminal/progress.h"

namespace quornavel::census {

// 0 when the count is certified and census.dat written; otherwise one line
// "quornavel-census: <file>: <problem>" on `errors` and 1, or 128 + the
// signal after an interrupt.  Like a run of the program it holds the run
// directory's lock throughout, and census.dat is replaced whole or not at
// all.  `workers` = 0 takes every processor the process may run on;
// `progress` (null: none) shows how far the census has come.
int run_census(const std::filesystem::path& dir, std::FILE* out, std::FILE* errors, int workers = 0,
               std::int64_t max_evaluations = 2'000'000, Progress* progress = nullptr);

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_PROGRAM_H_
