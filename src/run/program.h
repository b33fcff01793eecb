// The main program: the run sequence of the five stages.
#ifndef QUORNAVEL_RUN_PROGRAM_H_
#define QUORNAVEL_RUN_PROGRAM_H_

#include <cstdio>
#include <filesystem>

#include "parallel/distribution.h"
#include "terminal/progress.h"
#include "textio/sink.h"

namespace quornavel {

// Runs the program with its files in `dir`; console records go to `console`.
// Returns the exit status: 0 after the closing banner, non-zero after a
// failure, which is reported as one line on `errors`.  `workers` threads share
// the heavy stages (0: every processor the process may run on); the results
// are the same for any number.  `progress` (null: none) shows how far the
// long stages have come.  `distribution` shares those stages out beyond
// this process's threads (null: among them only) and learns how the run ended.
int run_program(textio::RecordSink& console, const std::filesystem::path& dir,
                std::FILE* errors = stderr, int workers = 0, Distribution* distribution = nullptr,
                Progress* progress = nullptr);

}  // namespace quornavel

#endif  // QUORNAVEL_RUN_PROGRAM_H_
