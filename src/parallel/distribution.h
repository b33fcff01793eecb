// How the evaluations that dominate a run are shared out: the rows of the
// grid, the points of the real-axis line and the refinements of the minima.
// This class shares them among the threads of this process; quornavel-mpi
// also shares them among the processes of an MPI job (mpi/mpi_distribution.h).
// Either way every result, and the order in which the caller sees it, is the
// same.
#ifndef QUORNAVEL_PARALLEL_DISTRIBUTION_H_
#define QUORNAVEL_PARALLEL_DISTRIBUTION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/node.h"
#include "model/records.h"

namespace quornavel {

class GridWork;
class Refinements;
struct NewtonResult;

class Distribution {
 public:
  virtual ~Distribution() = default;

  // The input-derived records are complete (after read_in).
  virtual void inputs_read(const SharedRecords& shared);

  // Δ at every node of rows K2 = 1..work.rows() into delta_grid.
  // row_done(K2) is called on the calling thread for K2 = 1, 2, … as soon as
  // that row and every row before it are in.
  virtual void grid_rows(GridWork& work, ComplexGrid& delta_grid,
                         const std::function<void(std::int32_t k2)>& row_done);

  // Re(Δ² − 1) at the real-axis points K1 = 1..work.width() into line[K1 − 1].
  virtual void real_axis(GridWork& work, std::vector<double>& line);

  // Refines minima[i] into results[i] (sized by the caller); reported(i) is
  // called on the calling thread for i = 0, 1, … as soon as that minimum and
  // every one before it are refined.
  virtual void refine_minima(Refinements& work, const std::vector<GridNode>& minima,
                             std::vector<NewtonResult>& results,
                             const std::function<void(std::size_t i)>& reported);

  // The run is over: after its closing banner (`failure` empty), or ended by
  // the failure whose one-line message is `failure`.
  virtual void run_ended(const std::string& failure);

  // The run was ended by `signal` (SIGINT, SIGTERM) and has cleaned up; the
  // work elsewhere must stop too.
  virtual void run_interrupted(int signal);
};

// The default: the work shared among the threads of this process only.  It
// holds no state, so one instance serves every run.
Distribution& threads_only();

}  // namespace quornavel

#endif  // QUORNAVEL_PARALLEL_DISTRIBUTION_H_
