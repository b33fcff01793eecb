// One step of quornavel-mpi: a list of items that the ranks of an MPI job
// compute together, item i on rank i mod N, and that rank 0 takes in list
// order.
//
// Every other rank sends rank 0 its items in increasing order, each as soon
// as it is complete, and then one end notice: empty when all its items went
// out, or the one-line message of the failure that stopped it.  Rank 0
// answers each rank with one closing message: once it has taken every item
// and every notice, or at once when the step fails on its side, which tells
// the others to stop computing.  It then takes whatever they had already
// sent, up to each end notice, so that no message is left unmatched and no
// rank waits for one that will not come.  A rank keeps the values it has
// sent until every one of its sends is complete, whatever ended the step.
//
// An interrupt is not a failure of the step: it ends the whole job at once
// (abort_interrupted), every rank keeping what its sends still read.
//
// Only the calling thread of each process makes MPI calls; the items are
// computed meanwhile by LocalItems.
#ifndef QUORNAVEL_PARALLEL_MPI_MPI_STEPS_H_
#define QUORNAVEL_PARALLEL_MPI_MPI_STEPS_H_

#include <mpi.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parallel/local_items.h"
#include "parallel/step.h"
#include "parallel/workers.h"
#include "process/interrupt.h"

namespace quornavel {

// The owner of item `item` among `size` ranks, and how many items of `count`
// rank `rank` owns.
int step_owner(std::size_t item, int size);
std::size_t step_items_of(int rank, std::size_t count, int size);

// The count of a message of `bytes` bytes; throws std::length_error beyond
// what an MPI count holds.
int byte_count(std::size_t bytes);

// Waits for a request by polling: a blocking MPI call spins on a processor
// that this process's workers need.  An interrupt ends the wait (with
// process::Interrupted) when `interruptible`.
void wait_for(MPI_Request& request, bool interruptible = true);

// An interrupt on any rank ends the whole job at once: the other ranks may
// be in the middle of a step, where no message of the run can reach them.
// mpirun then ends every rank (SIGTERM, so rank 0 still cleans up).
[[noreturn]] void abort_interrupted(MPI_Comm comm, int signal);

// This rank's items (rank, rank + N, rank + 2N, …) from a feed of their
// indices 0, 1, 2, ….
class RankItems final : public ItemFeed {
 public:
  RankItems(ItemFeed& indices, std::size_t rank, std::size_t stride)
      : indices_(indices), rank_(rank), stride_(stride) {}
  std::size_t size() const override { return indices_.size(); }
  std::optional<std::size_t> take() override {
    const std::optional<std::size_t> index = indices_.take();
    if (!index) return std::nullopt;
    return rank_ + *index * stride_;
  }
  void done(std::size_t item) override { indices_.done((item - rank_) / stride_); }
  bool stopped() override { return indices_.stopped(); }

 private:
  ItemFeed& indices_;
  std::size_t rank_, stride_;
};

// The workers of rank `rank` on its `mine` items of `step`.
template <typename T>
std::unique_ptr<LocalItems> start_items(int workers, const Step<T>& step, int rank, int size,
                                        std::size_t mine, const typename Step<T>::Slot& slot) {
  const std::size_t r = static_cast<std::size_t>(rank);
  const std::size_t stride = static_cast<std::size_t>(size);
  if (step.take) {
    return std::make_unique<LocalItems>(workers, mine,
                                        [&step, &slot, r, stride](int worker, ItemFeed& indices) {
                                          RankItems items(indices, r, stride);
                                          step.take(worker, items, slot);
                                        });
  }
  return std::make_unique<LocalItems>(
      workers, mine, step.parts,
      [&step, &slot, r, stride](int worker, std::size_t index, std::size_t part) {
        const std::size_t item = r + index * stride;
        step.evaluate(worker, item, part, slot(item));
      });
}

// Rank 0's side of one step, apart from computing its own items.
class StepLeader {
 public:
  StepLeader(MPI_Comm comm, int size, int tag);
  StepLeader(const StepLeader&) = delete;
  StepLeader& operator=(const StepLeader&) = delete;

  // Receives the next item of rank `from`, `bytes` long, into `into`.  When
  // that rank ended its step instead, throws its failure as a RemoteFailure,
  // "rank <from>: <message>".
  void receive(int from, void* into, std::size_t bytes);

  // Every item is in: takes each rank's end notice and closes the step.
  // Throws the first failure a notice reports.
  void close();

  // The step has failed here: asks every rank not yet closed to stop, takes
  // what each had sent up to its end notice, and waits until every closing
  // message is delivered.
  void stop();

 private:
  // Takes the next message of rank `from`: an item (into `into`, which must
  // then be `bytes` long; null to discard it) or, returning false, its end
  // notice into `notice`.  Nothing is posted before the message is there,
  // so an interrupt while waiting (when `interruptible`) leaves nothing
  // that could still arrive in `into`.
  bool take(int from, void* into, std::size_t bytes, std::string& notice, bool interruptible);
  void send_close(int rank);

  MPI_Comm comm_;
  int tag_;
  std::vector<char> ended_;   // per rank: its end notice is taken
  std::vector<char> closed_;  // per rank: its closing message is sent
  std::vector<MPI_Request> closes_;
  char close_byte_ = 0;
};

// The follower's bookkeeping that does not depend on the item type.
class StepFollowerBase {
 public:
  StepFollowerBase(const StepFollowerBase&) = delete;
  StepFollowerBase& operator=(const StepFollowerBase&) = delete;

  // Ends the step: sends the end notice (`failure` empty: every item went
  // out), then waits until every send is complete and rank 0 has closed the
  // step.  Called once; later calls do nothing.
  void end(const std::string& failure);

 protected:
  // Posts the receive of rank 0's closing message.
  StepFollowerBase(MPI_Comm comm, int tag);
  ~StepFollowerBase() = default;

  // Whether rank 0 has closed the step (it only does so early, to stop it).
  bool stop_requested();
  // Lets the sends under way progress.
  void progress();
  // Sends `bytes` at `data` to rank 0; the bytes must stay until end().
  void send(const void* data, std::size_t bytes);
  bool ended() const { return ended_; }

 private:
  MPI_Comm comm_;
  int tag_;
  std::vector<MPI_Request> sends_;
  MPI_Request close_ = MPI_REQUEST_NULL;
  bool close_received_ = false;
  char close_byte_ = 0;
  std::string notice_;
  bool ended_ = false;
};

// Every other rank's side of one step.  It owns the values it sends, so
// that they outlive every send, however the computation ended.
template <typename T>
class StepFollower : public StepFollowerBase {
 public:
  StepFollower(MPI_Comm comm, int tag) : StepFollowerBase(comm, tag) {}
  ~StepFollower() {
    if (!ended()) end("internal error: a step ended without its notice");
  }

  // Computes this rank's items of `step` on `workers` threads and sends each
  // to rank 0 as it is complete; returns early when rank 0 stops the step.
  // A worker's failure is thrown here, after the workers have joined.
  void send_items(int rank, int size, int workers, const Step<T>& step) {
    const std::size_t mine = step_items_of(rank, step.count, size);
    const std::size_t stride = static_cast<std::size_t>(size);
    auto item_of = [&](std::size_t index) {
      return static_cast<std::size_t>(rank) + index * stride;
    };
    std::vector<std::size_t> offset(mine + 1, 0);
    for (std::size_t index = 0; index < mine; ++index) {
      offset[index + 1] = offset[index] + step.width(item_of(index));
    }
    values_.assign(offset[mine], T{});
    const typename Step<T>::Slot slot = [&](std::size_t item) {
      return values_.data() + offset[(item - static_cast<std::size_t>(rank)) / stride];
    };
    const std::unique_ptr<LocalItems> own = start_items(workers, step, rank, size, mine, slot);
    LocalItems& local = *own;
    for (std::size_t index = 0; index < mine; ++index) {
      while (!local.wait(index, std::chrono::milliseconds(1))) {
        progress();
        if (stop_requested()) return;
      }
      if (stop_requested()) return;
      send(values_.data() + offset[index], (offset[index + 1] - offset[index]) * sizeof(T));
    }
  }

 private:
  std::vector<T> values_;
};

// Rank 0's side: its own items go straight to slot(item), the others' are
// received there, and in_order(item) is called for item = 0, 1, … as each and
// all before it are in.  The first failure, here or reported by a rank, is
// thrown once the step is closed on every rank.
template <typename T>
void lead_step(MPI_Comm comm, int size, int workers, int tag, const Step<T>& step,
               const std::function<T*(std::size_t item)>& slot,
               const std::function<void(std::size_t item)>& in_order) {
  const std::size_t stride = static_cast<std::size_t>(size);
  StepLeader leader(comm, size, tag);
  const std::unique_ptr<LocalItems> own =
      start_items(workers, step, 0, size, step_items_of(0, step.count, size), slot);
  LocalItems& local = *own;
  try {
    for (std::size_t item = 0; item < step.count; ++item) {
      const int from = step_owner(item, size);
      if (from == 0) {
        while (!local.wait(item / stride, std::chrono::milliseconds(1))) {
        }
      } else {
        leader.receive(from, slot(item), step.width(item) * sizeof(T));
      }
      in_order(item);
    }
    leader.close();
  } catch (const process::Interrupted&) {
    // Not a failure to report to the other ranks: the job is ended as a
    // whole once this rank has cleaned up.
    local.cancel();
    throw;
  } catch (...) {
    local.cancel();
    leader.stop();
    throw;
  }
}

// The one-line message of a failure: "out of memory", or "internal error: "
// and what the exception says.
std::string failure_message(const std::exception_ptr& failure);

// Runs `body`, which builds the step's work and calls send_items, and ends
// the step with the body's failure, if any, as its one-line message.
template <typename T>
void follow_step(MPI_Comm comm, int tag, const std::function<void(StepFollower<T>&)>& body) {
  StepFollower<T> follower(comm, tag);
  // The follower keeps the values its sends read until the job is aborted.
  std::string failure;
  try {
    body(follower);
  } catch (const process::Interrupted& e) {
    abort_interrupted(comm, e.signal());
  } catch (...) {
    failure = failure_message(std::current_exception());
  }
  try {
    follower.end(failure);
  } catch (const process::Interrupted& e) {
    abort_interrupted(comm, e.signal());
  }
}

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_MPI_MPI_STEPS_H_
