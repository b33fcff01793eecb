// The Floquet multipliers at a zero μ of M12.  There M is triangular, so its
// eigenvalues are M11 and M22, and det M = 1 makes their product 1: |M11| > 1
// or < 1 tells on which sheet of the spectral curve μ lies.
//
// On a long record the monodromy is carried scaled by 2^E (core/monodromy.h)
// and M11 = 2^E·M̃11 may lie far beyond the range of a double.  Only the
// larger of the two multipliers is formed to its full relative precision:
// the smaller one, computed as it stands, is swamped by the rounding of the
// larger entries, so it is taken as the inverse of the larger.
#ifndef QUORNAVEL_CENSUS_MULTIPLIER_H_
#define QUORNAVEL_CENSUS_MULTIPLIER_H_

#include "census/probe.h"
#include "core/complex.h"

namespace quornavel::census {

struct Multiplier {
  // M11 as a double: a part beyond the range of a double is ±infinity, one
  // below it a subnormal or ±0 (`in_range` false); NaN when not determined.
  Cplx value;
  double log_modulus = 0.0;  // ln |M11|, whatever its size
  double argument = 0.0;     // arg M11, in (−π, π]
  bool in_range = true;      // `value` holds M11: |M11| is a finite, normal double
  // False where M11 and M22 are both within the rounding of the monodromy's
  // largest entry (value, log_modulus and argument are then NaN).
  bool determined = true;
};

// M11 at the sample's ζ, taken for a zero of M12.
Multiplier multiplier_at(const Sample& at);

// A multiplier that could not be determined.
Multiplier undetermined_multiplier();

}  // namespace quornavel::census

#endif  // QUORNAVEL_CENSUS_MULTIPLIER_H_
