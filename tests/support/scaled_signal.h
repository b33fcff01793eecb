// The scaled signal record built from raw samples, with the products the
// input stage uses, so that scattering tests need no input files.
#ifndef QUORNAVEL_TESTS_SUPPORT_SCALED_SIGNAL_H_
#define QUORNAVEL_TESTS_SUPPORT_SCALED_SIGNAL_H_

#include <vector>

#include "core/complex.h"
#include "model/records.h"

namespace quornavel::test {

// δ = length/npts, u = (λδ, 0)·q, v = (s, 0)·conj(u), uv = u·v, each product
// by the four-product formula.  An empty `q` gives npts = 0 and δ = length/0,
// as a signal file with no samples does.
Segnale scaled_signal(const std::vector<Cplx>& q, double length, double lambda, double s);

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_SCALED_SIGNAL_H_
