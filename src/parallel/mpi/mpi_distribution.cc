#include "parallel/mpi/mpi_distribution.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

#include "grid/grid_work.h"
#include "parallel/local_items.h"
#include "parallel/workers.h"
#include "spectrum/newton.h"

namespace quornavel {
namespace {

enum Kind : std::int64_t { kInputs = 1, kGrid, kLine, kMinima, kEnd, kFailure };

struct Header {
  std::int64_t kind = 0;
  std::int64_t size = 0;  // minima in the list, or bytes of the failure message
};

// Message tags of the steps; messages between two ranks with the same tag
// arrive in the order they were sent.
constexpr int kGridTag = 1;
constexpr int kLineTag = 2;
constexpr int kMinimaTag = 3;

// Waits for a request by polling: a blocking MPI call spins on a processor
// that this process's workers need.
void wait_for(MPI_Request& request) {
  auto pause = std::chrono::microseconds(1);
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done != 0) return;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

int byte_count(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(INT_MAX)) throw std::length_error("message too long");
  return static_cast<int>(bytes);
}

// Values whose bytes are their meaning: every rank runs the same program on
// the same kind of processor, and the results must come back bit for bit.
template <typename T>
void broadcast(MPI_Comm comm, T* values, std::size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  MPI_Bcast(values, byte_count(count * sizeof(T)), MPI_BYTE, 0, comm);
}

Header broadcast_header(MPI_Comm comm, Header header) {
  MPI_Request request;
  MPI_Ibcast(&header, 2, MPI_INT64_T, 0, comm, &request);
  wait_for(request);
  return header;
}

// The records that read_in sets, from rank 0 to every rank.
void broadcast_inputs(MPI_Comm comm, SharedRecords& sh) {
  broadcast(comm, &sh.disc, 1);
  broadcast(comm, &sh.newton, 1);
  broadcast(comm, &sh.costanti, 1);
  broadcast(comm, &sh.grid, 1);
  broadcast(comm, &sh.pi, 1);
  Segnale& seg = sh.segnale;
  broadcast(comm, &seg.deltax, 1);
  broadcast(comm, &seg.npts, 1);
  const std::size_t n = static_cast<std::size_t>(std::max(0, seg.npts));
  for (std::vector<Cplx>* values : {&seg.u, &seg.v, &seg.uv}) {
    values->resize(n);
    broadcast(comm, values->data(), n);
  }
}

// One step: `count` items, item i made of width(i) values of T and computed
// in `parts` pieces that separate workers may take.
template <typename T>
struct Step {
  std::size_t count = 0;
  std::size_t parts = 1;
  std::function<std::size_t(std::size_t item)> width;
  std::function<void(int worker, std::size_t item, std::size_t part, T* out)> evaluate;
};

// Items are dealt to the ranks in turn.
int owner(std::size_t item, int size) {
  return static_cast<int>(item % static_cast<std::size_t>(size));
}

std::size_t items_of(int rank, std::size_t count, int size) {
  const std::size_t r = static_cast<std::size_t>(rank);
  const std::size_t n = static_cast<std::size_t>(size);
  return count > r ? (count - r + n - 1) / n : 0;
}

constexpr std::chrono::microseconds kLocalPoll(1000);

// Rank 0: its own items go straight to slot(item); the others' are received
// there; in_order(item) for item = 0, 1, … as each and all before it are in.
template <typename T>
void lead(MPI_Comm comm, int size, int workers, int tag, const Step<T>& step,
          const std::function<T*(std::size_t item)>& slot,
          const std::function<void(std::size_t item)>& in_order) {
  const std::size_t stride = static_cast<std::size_t>(size);
  LocalItems local(workers, items_of(0, step.count, size), step.parts,
                   [&](int worker, std::size_t index, std::size_t part) {
                     const std::size_t item = index * stride;
                     step.evaluate(worker, item, part, slot(item));
                   });
  std::exception_ptr failure;
  std::size_t item = 0;
  for (; item < step.count; ++item) {
    try {
      const int from = owner(item, size);
      if (from == 0) {
        while (!local.wait(item / stride, kLocalPoll)) {
        }
      } else {
        MPI_Request request;
        MPI_Irecv(slot(item), byte_count(step.width(item) * sizeof(T)), MPI_BYTE, from, tag, comm,
                  &request);
        wait_for(request);
      }
      in_order(item);
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  if (!failure) return;
  local.cancel();
  // The other ranks send all their items whatever happens here: every one
  // is taken, so that no rank is left waiting, before the failure goes on to
  // end the run (and with it, through the failure header, the other ranks).
  for (++item; item < step.count; ++item) {
    const int from = owner(item, size);
    if (from == 0) continue;
    MPI_Request request;
    MPI_Irecv(slot(item), byte_count(step.width(item) * sizeof(T)), MPI_BYTE, from, tag, comm,
              &request);
    wait_for(request);
  }
  std::rethrow_exception(failure);
}

// Every other rank: computes its items and sends each to rank 0 in turn.
template <typename T>
void follow(MPI_Comm comm, int rank, int size, int workers, int tag, const Step<T>& step) {
  const std::size_t mine = items_of(rank, step.count, size);
  const std::size_t stride = static_cast<std::size_t>(size);
  auto item_of = [&](std::size_t index) { return static_cast<std::size_t>(rank) + index * stride; };
  std::vector<std::size_t> offset(mine + 1, 0);
  for (std::size_t index = 0; index < mine; ++index) {
    offset[index + 1] = offset[index] + step.width(item_of(index));
  }
  std::vector<T> values(offset[mine]);
  std::vector<MPI_Request> sends;
  sends.reserve(mine);
  {
    LocalItems local(workers, mine, step.parts,
                     [&](int worker, std::size_t index, std::size_t part) {
                       step.evaluate(worker, item_of(index), part, values.data() + offset[index]);
                     });
    for (std::size_t index = 0; index < mine; ++index) {
      while (!local.wait(index, kLocalPoll)) {
        // Lets the sends already under way progress meanwhile.
        int done = 0;
        MPI_Testall(static_cast<int>(sends.size()), sends.data(), &done, MPI_STATUSES_IGNORE);
      }
      sends.emplace_back();
      MPI_Isend(values.data() + offset[index],
                byte_count((offset[index + 1] - offset[index]) * sizeof(T)), MPI_BYTE, 0, tag, comm,
                &sends.back());
    }
  }
  for (MPI_Request& request : sends) wait_for(request);
}

// The three steps, the same on every rank.
Step<Cplx> grid_step(GridWork& work) {
  const std::size_t width = static_cast<std::size_t>(work.width());
  return {static_cast<std::size_t>(work.rows()), work.pieces_per_row(),
          [width](std::size_t) { return width; },
          [&work](int worker, std::size_t item, std::size_t part, Cplx* row) {
            work.row_piece(worker, static_cast<std::int32_t>(item) + 1, part, row);
          }};
}

Step<double> line_step(GridWork& work) {
  return {
      work.line_pieces(), 1,
      [&work](std::size_t piece) { return static_cast<std::size_t>(work.line_piece_size(piece)); },
      [&work](int worker, std::size_t piece, std::size_t, double* out) {
        work.line_piece(worker, piece, out);
      }};
}

Step<NewtonResult> minima_step(Refinements& work, const std::vector<GridNode>& minima) {
  return {minima.size(), 1, [](std::size_t) { return std::size_t{1}; },
          [&work, &minima](int worker, std::size_t i, std::size_t, NewtonResult* out) {
            *out = work.refine_node(worker, minima[i].k1, minima[i].k2);
          }};
}

MPI_Comm duplicate(MPI_Comm comm) {
  MPI_Comm copy;
  MPI_Comm_dup(comm, &copy);
  return copy;
}

}  // namespace

MpiDistribution::MpiDistribution(MPI_Comm comm) : comm_(duplicate(comm)) {
  MPI_Comm_size(comm_, &size_);
}

MpiDistribution::~MpiDistribution() {
  // The other ranks must not wait for ever for a run that will not go on.
  if (!ended_) run_ended("internal error: the run ended without a result");
  MPI_Comm_free(&comm_);
}

void MpiDistribution::inputs_read(const SharedRecords& shared) {
  broadcast_header(comm_, {kInputs, 0});
  // Only rank 0's records are sent; broadcasting writes nothing into them.
  broadcast_inputs(comm_, const_cast<SharedRecords&>(shared));
}

void MpiDistribution::grid_rows(GridWork& work, ComplexGrid& delta_grid,
                                const std::function<void(std::int32_t k2)>& row_done) {
  broadcast_header(comm_, {kGrid, 0});
  lead<Cplx>(
      comm_, size_, work.workers(), kGridTag, grid_step(work),
      [&](std::size_t item) { return delta_grid.row(static_cast<std::int32_t>(item) + 1); },
      [&](std::size_t item) { row_done(static_cast<std::int32_t>(item) + 1); });
}

void MpiDistribution::real_axis(GridWork& work, std::vector<double>& line) {
  broadcast_header(comm_, {kLine, 0});
  lead<double>(
      comm_, size_, work.workers(), kLineTag, line_step(work),
      [&](std::size_t piece) {
        return line.data() + static_cast<std::size_t>(work.line_piece_first(piece) - 1);
      },
      [](std::size_t) {});
}

void MpiDistribution::refine_minima(Refinements& work, const std::vector<GridNode>& minima,
                                    std::vector<NewtonResult>& results,
                                    const std::function<void(std::size_t i)>& reported) {
  broadcast_header(comm_, {kMinima, static_cast<std::int64_t>(minima.size())});
  std::vector<GridNode> list = minima;
  broadcast(comm_, list.data(), list.size());
  lead<NewtonResult>(
      comm_, size_, work.workers(), kMinimaTag, minima_step(work, list),
      [&](std::size_t i) { return &results[i]; }, reported);
}

void MpiDistribution::run_ended(const std::string& failure) {
  if (ended_) return;
  ended_ = true;
  if (failure.empty()) {
    broadcast_header(comm_, {kEnd, 0});
    return;
  }
  broadcast_header(comm_, {kFailure, static_cast<std::int64_t>(failure.size())});
  std::string text = failure;
  broadcast(comm_, text.data(), text.size());
}

int follow_run(MPI_Comm world, std::FILE* errors, int workers) {
  MPI_Comm comm = duplicate(world);
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  if (workers <= 0) workers = available_workers();
  int status = 0;
  try {
    SharedRecords shared;
    for (bool following = true; following;) {
      const Header header = broadcast_header(comm, {});
      switch (header.kind) {
        case kInputs:
          broadcast_inputs(comm, shared);
          break;
        case kGrid: {
          GridWork work(shared, workers, grid_kernel(shared));
          follow(comm, rank, size, work.workers(), kGridTag, grid_step(work));
          break;
        }
        case kLine: {
          GridWork work(shared, workers, grid_kernel(shared));
          follow(comm, rank, size, work.workers(), kLineTag, line_step(work));
          break;
        }
        case kMinima: {
          std::vector<GridNode> minima(static_cast<std::size_t>(header.size));
          broadcast(comm, minima.data(), minima.size());
          Refinements work(shared, workers);
          follow(comm, rank, size, work.workers(), kMinimaTag, minima_step(work, minima));
          break;
        }
        case kEnd:
          following = false;
          break;
        case kFailure: {
          std::string message(static_cast<std::size_t>(header.size), '\0');
          broadcast(comm, message.data(), message.size());
          std::fprintf(errors, "quornavel: %s\n", message.c_str());
          std::fflush(errors);
          status = 1;
          following = false;
          break;
        }
        default:
          throw std::logic_error("unknown step from rank 0");
      }
    }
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
