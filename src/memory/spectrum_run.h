// The grid run on a signal held in memory: the same evaluations, minima,
// Newton refinements and spine scans as the program's stages, through the
// same functions, so every value is the double the program computes; no
// file is written and nothing is shown.
#ifndef QUORNAVEL_MEMORY_SPECTRUM_RUN_H_
#define QUORNAVEL_MEMORY_SPECTRUM_RUN_H_

#include <cstdint>
#include <vector>

#include "core/complex.h"
#include "memory/request.h"
#include "model/records.h"
#include "terminal/progress.h"

namespace quornavel::memory {

struct SpectrumRequest : Request {
  std::int32_t nx = 0;  // grid nodes along Re ζ and Im ζ: 2 to 4001 each
  std::int32_t ny = 0;
  std::int32_t maxloops = 50;
  double tol = 1e-10;
};

struct Spectrum {
  // The records of the run; spines_2.delta_grid holds Δ at every node, row
  // K2 after row K2 (an array of shape (ny, nx)).
  SharedRecords shared;
  std::vector<double> re;       // Re ζ of the columns K1 = 1..nx
  std::vector<double> im;       // Im ζ/λ of the rows K2 = 1..ny, as the files give it
  std::vector<double> floquet;  // Re(Δ² − 1) at ζ = re[K1 − 1] + 0i
  // The accepted eigenvalues in the order of Main_Sp_Zeros.dat, Im ζ/λ, with
  // the ratio F/F′, the Newton steps taken and |F| of each.
  std::vector<Cplx> eigenvalues;
  std::vector<Cplx> ratios;
  std::vector<std::int32_t> iterations;
  std::vector<double> residuals;
  std::vector<Cplx> spines;  // the spine candidates, x + i·y/λ as Spine_Coordinates.dat
};

// Throws BadInput for a request check_request refuses, a grid of fewer than
// 2 or more than 4001 nodes along an axis, or a tol that is not finite.
// `workers` threads share the work (0: every processor the process may run
// on); `progress` counts the phases as the program's progress line shows
// them.  An interrupt (process/interrupt.h) ends the work between two
// pieces with process::Interrupted.
Spectrum compute_spectrum(const SpectrumRequest& request, int workers, Progress& progress);

// Δ² − 1 at every node of `delta` into out[0..nx·ny), in its order: the
// values the stages read (RetiGrid), formed from Δ as the evaluation forms
// them.
void squares_minus_one(const ComplexGrid& delta, Cplx* out, int workers);

}  // namespace quornavel::memory

#endif  // QUORNAVEL_MEMORY_SPECTRUM_RUN_H_
