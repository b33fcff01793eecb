#include "parallel/mpi/mpi_distribution.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "grid/grid_work.h"
#include "parallel/mpi/mpi_steps.h"
#include "parallel/workers.h"
#include "process/interrupt.h"
#include "spectrum/newton.h"

namespace quornavel {
namespace {

enum Kind : std::int64_t { kInputs = 1, kGrid, kLine, kMinima, kEnd, kFailure };

struct Header {
  std::int64_t kind = 0;
  std::int64_t size = 0;  // minima in the list, or bytes of the failure message
};

// The item tags of the steps.
constexpr int kGridTag = 1;
constexpr int kLineTag = 2;
constexpr int kMinimaTag = 3;

// Values whose bytes are their meaning: every rank runs the same program on
// the same kind of processor, and the results must come back bit for bit.
template <typename T>
void broadcast(MPI_Comm comm, T* values, std::size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  MPI_Bcast(values, byte_count(count * sizeof(T)), MPI_BYTE, 0, comm);
}

Header broadcast_header(MPI_Comm comm, Header header, bool interruptible = true) {
  MPI_Request request;
  MPI_Ibcast(&header, 2, MPI_INT64_T, 0, comm, &request);
  wait_for(request, interruptible);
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

// The three steps, the same on every rank.
Step<Cplx> grid_step(GridWork& work) {
  const std::size_t width = static_cast<std::size_t>(work.width());
  Step<Cplx> step;
  step.count = static_cast<std::size_t>(work.rows());
  step.parts = work.pieces_per_row();
  step.width = [width](std::size_t) { return width; };
  step.evaluate = [&work](int worker, std::size_t item, std::size_t part, Cplx* row) {
    work.row_piece(worker, static_cast<std::int32_t>(item) + 1, part, row);
  };
  return step;
}

Step<double> line_step(GridWork& work) {
  Step<double> step;
  step.count = work.line_pieces();
  step.width = [&work](std::size_t piece) {
    return static_cast<std::size_t>(work.line_piece_size(piece));
  };
  step.evaluate = [&work](int worker, std::size_t piece, std::size_t, double* out) {
    work.line_piece(worker, piece, out);
  };
  return step;
}

// Each worker keeps several minima under way (Refinements::refine_taken).
Step<NewtonResult> minima_step(Refinements& work, const std::vector<GridNode>& minima) {
  Step<NewtonResult> step;
  step.count = minima.size();
  step.width = [](std::size_t) { return std::size_t{1}; };
  step.take = [&work, &minima](int worker, ItemFeed& feed, const Step<NewtonResult>::Slot& slot) {
    work.refine_taken(worker, feed, minima,
                      [&slot](std::size_t i, const NewtonResult& r) { *slot(i) = r; });
  };
  return step;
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
  lead_step<Cplx>(
      comm_, size_, work.workers(), kGridTag, grid_step(work),
      [&](std::size_t item) { return delta_grid.row(static_cast<std::int32_t>(item) + 1); },
      [&](std::size_t item) { row_done(static_cast<std::int32_t>(item) + 1); });
}

void MpiDistribution::real_axis(GridWork& work, std::vector<double>& line) {
  broadcast_header(comm_, {kLine, 0});
  lead_step<double>(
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
  lead_step<NewtonResult>(
      comm_, size_, work.workers(), kMinimaTag, minima_step(work, list),
      [&](std::size_t i) { return &results[i]; }, reported);
}

void MpiDistribution::run_ended(const std::string& failure) {
  if (ended_) return;
  ended_ = true;
  if (failure.empty()) {
    broadcast_header(comm_, {kEnd, 0}, false);
    return;
  }
  broadcast_header(comm_, {kFailure, static_cast<std::int64_t>(failure.size())}, false);
  std::string text = failure;
  broadcast(comm_, text.data(), text.size());
}

void MpiDistribution::run_interrupted(int signal) {
  if (size_ > 1) abort_interrupted(comm_, signal);
  ended_ = true;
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
        // A failure within a step goes to rank 0 as the step's end notice;
        // rank 0 then ends the run with it, and this rank follows.
        case kGrid:
          follow_step<Cplx>(comm, kGridTag, [&](StepFollower<Cplx>& follower) {
            GridWork work(shared, workers, grid_kernel(shared));
            follower.send_items(rank, size, work.workers(), grid_step(work));
          });
          break;
        case kLine:
          follow_step<double>(comm, kLineTag, [&](StepFollower<double>& follower) {
            GridWork work(shared, workers, grid_kernel(shared));
            follower.send_items(rank, size, work.workers(), line_step(work));
          });
          break;
        case kMinima: {
          std::vector<GridNode> minima(static_cast<std::size_t>(header.size));
          broadcast(comm, minima.data(), minima.size());
          follow_step<NewtonResult>(comm, kMinimaTag, [&](StepFollower<NewtonResult>& follower) {
            Refinements work(shared, workers);
            follower.send_items(rank, size, work.workers(), minima_step(work, minima));
          });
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
