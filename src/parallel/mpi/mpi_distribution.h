// The steps of a run shared among the processes of an MPI job, each process
// using all its own processors as well.  Rank 0 runs the program: it alone
// reads the input, writes the console and every file, and sees each result
// in the order a single process does.  Every other rank follows it: it takes
// its share of each step, sends the results to rank 0 and writes nothing.
// It knows the steps only by name, from the StepBook the stages fill.
//
// Protocol, on a duplicate of the job's communicator: before each step rank 0
// broadcasts a header (step, end or failure).  A step's header is followed by
// its name and the bytes of its arguments, from which every rank's entry in
// the book builds the same step (the records read from the input come as a
// step without items, before the steps that need them); a failure carries
// rank 0's one-line message, which every rank then writes on standard error
// before ending with status 1.  The items of a step (rows of fixed K2,
// pieces of the real-axis line, minima) are dealt to the ranks in turn, item
// i to rank i mod N, so that items whose cost changes slowly along the list
// spread evenly; each rank sends its items to rank 0 in increasing order, as
// each is complete, and rank 0 takes them in list order (mpi_steps.h).  A
// step that fails on rank 0 (a file that cannot be written) stops the other
// ranks at once; one that fails on another rank (out of memory, or a step
// its book lacks) reaches rank 0 as that rank's message, and rank 0 ends the
// run with it.
//
// Only the calling thread of each process makes MPI calls (MPI_THREAD_FUNNELED).
#ifndef QUORNAVEL_PARALLEL_MPI_MPI_DISTRIBUTION_H_
#define QUORNAVEL_PARALLEL_MPI_MPI_DISTRIBUTION_H_

#include <mpi.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "parallel/distribution.h"
#include "parallel/step_book.h"

namespace quornavel {

// Rank 0's side.  Constructing and destroying it are collective: the other
// ranks are in follow_run.
class MpiDistribution final : public Distribution {
 public:
  explicit MpiDistribution(MPI_Comm comm);
  MpiDistribution(const MpiDistribution&) = delete;
  MpiDistribution& operator=(const MpiDistribution&) = delete;
  ~MpiDistribution() override;

  void run_ended(const std::string& failure) override;
  // With other ranks, ends the whole job (MPI_Abort with 128 + signal).
  void run_interrupted(int signal) override;

 protected:
  void run_bytes(const StepCall& call, int workers, const ByteStep& step,
                 const ByteStep::Slot& slot, const InOrder& in_order) override;

 private:
  MPI_Comm comm_;
  int size_ = 1;
  std::int64_t steps_ = 0;  // steps begun, which number their tags
  bool ended_ = false;
};

// Every other rank's side, until rank 0's run is over, taking each step as
// its entry in `book` builds it.  Returns the exit status: 0, or 1 after
// writing rank 0's failure as "quornavel: <message>" on `errors`.  `workers`
// threads take this rank's items (0: every processor this process may run
// on).  A failure of this rank's own within a step (out of memory) goes to
// rank 0, which ends the run with it; one outside the steps is written on
// `errors` and aborts the job; an interrupt aborts the job silently.
int follow_run(MPI_Comm comm, std::FILE* errors, const StepBook& book, int workers = 0);

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_MPI_MPI_DISTRIBUTION_H_
