/*
 * Builds a signal record from raw samples in one pass.
 */
#include "support/scaled_signal.h"

#include <cstdint>

namespace quornavel::test {

Segnale scaled_signal(const std::vector<Cplx>& q, double length, double lambda, double s) {
  Segnale seg;
  seg.npts = static_cast<std::int32_t>(q.size());
  seg.deltax = length / static_cast<double>(seg.npts);
  const double sigma = lambda * seg.deltax;
  for (const Cplx& sample : q) {
    const Cplx u = mul(Cplx{sigma, 0.0}, sample);
    // With sigma 0.5 and s -1, the sample 2+4i gives u = 1+2i, v = -1+2i and uv = -5.
    const Cplx v = mul(Cplx{s, 0.0}, Cplx{u.re, -u.im});
    seg.u.push_back(u);
    seg.v.push_back(v);
    seg.uv.push_back(mul(u, v));
  }
  return seg;
}

}  // namespace quornavel::test
