#include "parallel/mpi/mpi_distribution.h"

#include <cstddef>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "parallel/mpi/mpi_steps.h"
#include "parallel/workers.h"
#include "process/interrupt.h"

namespace quornavel {
namespace {

enum Kind : std::int64_t { kStep = 1, kEnd, kFailure };

struct Header {
  std::int64_t kind = 0;
  std::int64_t size = 0;       // bytes of the step's name, or of the failure message
  std::int64_t arguments = 0;  // bytes of the step's arguments
};

// The item tags of the steps, in turn; below those of the end notices and
// closing messages (mpi_steps.cc).  Every message of a step is taken within
// the step, so the tags only keep neighbouring steps apart.
int item_tag(std::int64_t step) { return 1 + static_cast<int>(step % 99); }

// Values whose bytes are their meaning: every rank runs the same program on
// the same kind of processor, and the results must come back bit for bit.
// Only rank 0's values are sent; broadcasting writes nothing into them.
template <typename T>
void broadcast(MPI_Comm comm, const T* values, std::size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  MPI_Bcast(const_cast<T*>(values), byte_count(count * sizeof(T)), MPI_BYTE, 0, comm);
}

Header broadcast_header(MPI_Comm comm, Header header, bool interruptible = true) {
  MPI_Request request;
  MPI_Ibcast(&header, 3, MPI_INT64_T, 0, comm, &request);
  wait_for(request, interruptible);
  return header;
}

MPI_Comm duplicate(MPI_Comm comm) {
  MPI_Comm copy;
  MPI_Comm_dup(comm, &copy);
  return copy;
}

// A following rank's side of one step, as the step's entry hands it over.
class FollowerTaker final : public StepTaker {
 public:
  FollowerTaker(StepFollower<std::byte>& follower, int rank, int size, int workers)
      : follower_(follower), rank_(rank), size_(size), workers_(workers) {}

  int workers() const override { return workers_; }

 protected:
  void take_bytes(int workers, const ByteStep& step) override {
    if (taken_) throw std::logic_error("a step's entry took two steps");
    taken_ = true;
    follower_.send_items(rank_, size_, workers, step);
  }

 private:
  StepFollower<std::byte>& follower_;
  int rank_, size_, workers_;
  bool taken_ = false;
};

}  // namespace

MpiDistribution::MpiDistribution(MPI_Comm comm) : comm_(duplicate(comm)) {
  MPI_Comm_size(comm_, &size_);
}

MpiDistribution::~MpiDistribution() {
  // The other ranks must not wait for ever for a run that will not go on.
  if (!ended_) run_ended("internal error: the run ended without a result");
  MPI_Comm_free(&comm_);
}

void MpiDistribution::run_bytes(const StepCall& call, int workers, const ByteStep& step,
                                const ByteStep::Slot& slot, const InOrder& in_order) {
  broadcast_header(comm_, {kStep, static_cast<std::int64_t>(call.name.size()),
                           static_cast<std::int64_t>(call.arguments.size())});
  broadcast(comm_, call.name.data(), call.name.size());
  broadcast(comm_, call.arguments.data(), call.arguments.size());
  lead_step<std::byte>(comm_, size_, workers, item_tag(steps_++), step, slot, in_order);
}

void MpiDistribution::run_ended(const std::string& failure) {
  if (ended_) return;
  ended_ = true;
  if (failure.empty()) {
    broadcast_header(comm_, {kEnd, 0, 0}, false);
    return;
  }
  broadcast_header(comm_, {kFailure, static_cast<std::int64_t>(failure.size()), 0}, false);
  broadcast(comm_, failure.data(), failure.size());
}

void MpiDistribution::run_interrupted(int signal) {
  if (size_ > 1) abort_interrupted(comm_, signal);
  ended_ = true;
}

int follow_run(MPI_Comm world, std::FILE* errors, const StepBook& book, int workers) {
  MPI_Comm comm = duplicate(world);
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  if (workers <= 0) workers = available_workers();
  int status = 0;
  try {
    for (std::int64_t steps = 0;; ++steps) {
      const Header header = broadcast_header(comm, {});
      if (header.kind == kEnd) break;
      if (header.kind == kFailure) {
        std::string message(static_cast<std::size_t>(header.size), '\0');
        broadcast(comm, message.data(), message.size());
        std::fprintf(errors, "quornavel: %s\n", message.c_str());
        std::fflush(errors);
        status = 1;
        break;
      }
      if (header.kind != kStep) throw std::logic_error("unknown message from rank 0");
      std::string name(static_cast<std::size_t>(header.size), '\0');
      broadcast(comm, name.data(), name.size());
      std::vector<std::byte> arguments(static_cast<std::size_t>(header.arguments));
      broadcast(comm, arguments.data(), arguments.size());
      // A failure within a step (a step the book lacks among them) goes to
      // rank 0 as the step's end notice; rank 0 then ends the run with it,
      // and this rank follows.
      follow_step<std::byte>(comm, item_tag(steps), [&](StepFollower<std::byte>& follower) {
        FollowerTaker taker(follower, rank, size, workers);
        book.entry(name)(arguments, taker);
      });
    }
  } catch (const process::Interrupted& e) {
    abort_interrupted(comm, e.signal());
  } catch (const std::bad_alloc&) {
    std::fprintf(errors, "quornavel: out of memory\n");
    std::fflush(errors);
    MPI_Abort(comm, 1);
  } catch (const std::exception& e) {
    std::fprintf(errors, "quornavel: internal error: %s\n", e.what());
    std::fflush(errors);
    MPI_Abort(comm, 1);
  }
  MPI_Comm_free(&comm);
  return status;
}

}  // namespace quornavel
