// Evaluations of the Floquet discriminant for the census: Δ and Δ′ at one ζ,
// with an estimate of the rounding in Δ, counted against a bound on the work.
#ifndef QUORNAVEL_CENSUS_PROBE_H_
#define QUORNAVEL_CENSUS_PROBE_H_

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/complex.h"
#include "core/monodromy.h"

namespace quornavel::census {

// The two functions whose zeros make up the main spectrum: Δ − 1 (the points
// where Δ = 1) and Δ + 1 (Δ = −1).  Their zeros are counted and located apart:
// near a point where both vanish to within double precision (an exponentially
// short band) each keeps its own.
enum Branch : int { kPlusOne = 0, kMinusOne = 1 };
inline constexpr int kBranches = 2;
// The value of Δ at the zeros of the branch, as census.dat writes it.
inline int branch_delta(int branch) { return branch == kPlusOne ? 1 : -1; }

struct Sample {
  Cplx zeta;
  Cplx delta;    // Δ
  Cplx delta_d;  // Δ′
  // Below this size |Δ ∓ 1| is rounding: the product of the cell matrices
  // carries an error that grows like the square root of the number of cells,
  // relative to its size (4·2⁻⁵²·√(N + 1), some four times what the split of
  // exact double points shows).
  double noise = 0.0;
};

// Δ − 1 or Δ + 1 from the one evaluation: both are formed from Δ itself, so
// neither loses its ±1 to a square.
inline Cplx branch_value(const Sample& s, int branch) {
  return branch == kPlusOne ? Cplx{s.delta.re - 1.0, s.delta.im}
                            : Cplx{s.delta.re + 1.0, s.delta.im};
}

// Largest of |re| and |im|: the size against which a step in ζ is measured.
inline double extent(Cplx z) { return std::fmax(std::fabs(z.re), std::fabs(z.im)); }

class Probe {
 public:
  // `lambda` only names ζ in messages, in the units of the parameter file.
  // `derivatives`, when given, counts the evaluations with the derivative
  // of every probe that shares it.
  Probe(Monodromy& core, std::int32_t cells, double lambda, std::int64_t budget,
        std::atomic<std::int64_t>* derivatives = nullptr);

  // Throws CensusFailure when the bound is reached or Δ or Δ′ is not finite.
  Sample at(Cplx zeta);

  // Δ alone at each ζ (delta_d left 0), evaluated together: a process with
  // vector lanes takes several parameters through them at once, bit for bit
  // as one at a time.
  void values(std::span<const Cplx> zeta, std::vector<Sample>& out);

  std::int64_t used() const { return used_; }

 private:
  void charge(std::int64_t evaluations);
  Sample sample(Cplx zeta, Cplx delta, Cplx delta_d, Cplx m12) const;

  Monodromy& core_;
  std::vector<CalcoResult> results_;
  double noise_scale_;
  double lambda_;
  std::int64_t budget_;
  std::int64_t used_ = 0;
  std::atomic<std::int64_t>* derivatives_;
};

// "(re, im)" with im divided by λ: ζ as the eigenvalue files give it.
std::string zeta_text(Cplx zeta, double lambda);

// Shortest round-trip text of a real.
std::string real_text(double value);

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_PROBE_H_
