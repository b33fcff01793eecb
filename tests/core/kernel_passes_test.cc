// The production kernel arranges its passes over the cells for speed and
// computes sin k and cos k from one sincos (libm_lanes::csin_ccos); the
// straightforward four-pass form with csin and ccos is the reference.  Every
// bit must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/monodromy.h"
#include "support/bits.h"
#include "support/four_pass_monodromy.h"
#include "support/scaled_signal.h"

namespace quornavel {
namespace {

using test::identical;

TEST(KernelPasses, AgreesWithFourPassFormBitForBit) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const Cplx iunit{0.0, 1.0};
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + static_cast<int>(gen() % 70);
    std::vector<Cplx> q(static_cast<std::size_t>(n));
    const double amplitude = (trial % 5 == 0) ? 0.0 : 3.0 * std::fabs(unit(gen));
    for (Cplx& s : q) s = Cplx{amplitude * unit(gen), amplitude * unit(gen)};
    if (trial % 7 == 1) q[gen() % q.size()] = Cplx{};  // a zero sample: k = 0 at ζ = 0
    const double length = 0.5 + 20.0 * std::fabs(unit(gen));
    const double lambda = (trial % 3 == 0) ? 1.0 : 0.25 + 2.0 * std::fabs(unit(gen));
    const double s = (trial % 2 == 0) ? -1.0 : (trial % 4 == 1 ? 1.0 : unit(gen));
    const Segnale seg = test::scaled_signal(q, length, lambda, s);
    Monodromy kernel(signal_view(seg), iunit);
    FourPassMonodromy reference(signal_view(seg), iunit);
    for (int j = 0; j < 60; ++j) {
      Cplx zeta{4.0 * unit(gen), 3.0 * unit(gen)};
      if (j == 0) zeta = Cplx{};
      if (j == 1) zeta = Cplx{-0.0, -0.0};
      if (j == 2) zeta = Cplx{unit(gen), 1e3 * unit(gen)};  // overflow to infinities and NaN
      if (j == 3) zeta = Cplx{unit(gen), 80.0};
      const CalcoResult c1 = kernel.calco(zeta);
      const CalcoResult c2 = reference.calco(zeta);
      ASSERT_TRUE(identical(c1.fz, c2.fz) && identical(c1.m12, c2.m12) &&
                  identical(c1.delta, c2.delta))
          << "calco, trial " << trial;
      const DerivaResult d1 = kernel.deriva(zeta);
      const DerivaResult d2 = reference.deriva(zeta);
      ASSERT_TRUE(identical(d1.fz, d2.fz) && identical(d1.m12, d2.m12) &&
                  identical(d1.fz_d, d2.fz_d) && identical(d1.m12_d, d2.m12_d) &&
                  identical(d1.delta, d2.delta) && identical(d1.delta_d, d2.delta_d))
          << "deriva, trial " << trial << " zeta " << zeta.re << " " << zeta.im;
    }
  }
}

}  // namespace
}  // namespace quornavel
