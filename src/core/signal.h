// The signal as the scattering core sees it: per cell n the scaled sample
// u(n) = λ·δ·q(n), its partner v(n) = S·conj(u(n)) and their product uv(n),
// all of one length, and the cell width δ.
#ifndef QUORNAVEL_CORE_SIGNAL_H_
#define QUORNAVEL_CORE_SIGNAL_H_

#include <span>

#include "core/complex.h"

namespace quornavel {

struct SignalView {
  std::span<const Cplx> u;
  std::span<const Cplx> v;
  std::span<const Cplx> uv;
  double deltax = 0.0;
};

}  // namespace quornavel

#endif  // QUORNAVEL_CORE_SIGNAL_H_
