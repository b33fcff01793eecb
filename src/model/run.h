// What one run of the program holds: the shared records, the console, the
// directory of its files and the output files that stages leave open.
#ifndef QUORNAVEL_MODEL_RUN_H_
#define QUORNAVEL_MODEL_RUN_H_

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/records.h"
#include "parallel/distribution.h"
#include "parallel/workers.h"
#include "terminal/progress.h"
#include "textio/output_file.h"
#include "textio/sink.h"

namespace quornavel {

class Run {
 public:
  // `distribution` shares the heavy evaluations out and must outlive the run.
  Run(textio::RecordSink& console, std::filesystem::path dir,
      Distribution& distribution = threads_only())
      : console(console), dir(std::move(dir)), distribution(&distribution) {}

  SharedRecords shared;
  textio::RecordSink& console;
  std::filesystem::path dir;
  // Threads that share the grid and the refinement; 0 means every processor
  // the process may run on.  Results do not depend on it.
  int workers = 0;

  int worker_count() const { return workers > 0 ? workers : available_workers(); }

  // Shares the heavy evaluations out (among this process's threads, or also
  // among the processes of an MPI job); never null.
  Distribution* distribution;

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // A run that ends early (a failure, an interrupt) still completes the
  // files of the stages that finished; the others keep their earlier content.
  ~Run() {
    for (std::size_t i = 0; i < finished_files_; ++i) {
      try {
        open_files_[i]->close();
      } catch (const std::exception&) {
        // Already ending on the first failure; this file keeps its earlier content.
      }
    }
  }

  // The display of how far the long stages have come; silent unless the
  // caller gives one.  Never null.
  Progress* progress = &silent_progress_;

  // Opens an output file that stays open after its stage returns; it is
  // completed and closed when the run ends.
  textio::OutputFile& open_until_end(const std::string& name) {
    open_files_.push_back(std::make_unique<textio::OutputFile>(dir, name));
    return *open_files_.back();
  }

  // The stage that opened the files still open has written all they get.
  void stage_finished() { finished_files_ = open_files_.size(); }

  // End of a normal run: every file still open is completed and closed.
  void close_files() {
    for (auto& file : open_files_) file->close();
    open_files_.clear();
    finished_files_ = 0;
  }

 private:
  std::size_t finished_files_ = 0;
  Progress silent_progress_;
  std::vector<std::unique_ptr<textio::OutputFile>> open_files_;
};

}  // namespace quornavel

#endif  // QUORNAVEL_MODEL_RUN_H_
