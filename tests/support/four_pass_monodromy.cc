#include "support/four_pass_monodromy.h"

namespace quornavel {
namespace {

// The real nearest 1/3: (cos k − sin k/k)/k² tends to −1/3 as k → 0.
constexpr double kOneThird = 1.0 / 3.0;

}  // namespace

FourPassMonodromy::FourPassMonodromy(const SignalView& signal, Cplx iunit)
    : signal_(signal), iunit_(iunit) {
  const std::size_t n = signal.u.size();
  for (auto* a :
       {&ck2_, &ck_, &xsin_, &xcos_, &t11_, &t12_, &t21_, &t22_, &t31_, &t32_, &t41_, &t42_}) {
    a->assign(n, Cplx{});
  }
}

CalcoResult FourPassMonodromy::calco(Cplx zeta) {
  const DerivaResult r = evaluate<false>(zeta);
  return {r.delta, r.fz, r.m12};
}

DerivaResult FourPassMonodromy::deriva(Cplx zeta) { return evaluate<true>(zeta); }

// One code path for both entry points: the value results of deriva are the
// operations of calco in the same order, so the two agree bit for bit.
template <bool kWithDerivative>
DerivaResult FourPassMonodromy::evaluate(Cplx zeta) {
  const std::size_t n_cells = signal_.u.size();
  const double delta = signal_.deltax;
  const Cplx* u = signal_.u.data();
  const Cplx* v = signal_.v.data();
  const Cplx* uv = signal_.uv.data();

  const Cplx z = scale(delta, zeta);
  const Cplx z2{z.re * z.re - z.im * z.im, 2.0 * (z.re * z.im)};

  // k(n): principal square root of k²(n) = z² − uv(n).
  for (std::size_t n = 0; n < n_cells; ++n) {
    ck2_[n] = sub(z2, uv[n]);
    ck_[n] = csqrt(ck2_[n]);
  }

  // sin k / k (exactly 1 where k = 0, a negative zero counting as zero) and cos k.
  for (std::size_t n = 0; n < n_cells; ++n) {
    const Cplx k = ck_[n];
    const Cplx s = csin(k);
    xsin_[n] = (k.re == 0.0 && k.im == 0.0) ? Cplx{1.0, 0.0} : div(s, k);
    xcos_[n] = ccos(k);
  }

  // Cell matrices, and their ζ-derivatives (dz/dζ = δ, dk/dζ = δz/k).
  const Cplx w = mul(iunit_, z);
  const Cplx i_delta = mul(iunit_, Cplx{delta, 0.0});
  for (std::size_t n = 0; n < n_cells; ++n) {
    const Cplx p = mul(w, xsin_[n]);
    t11_[n] = sub(xcos_[n], p);
    t12_[n] = mul(u[n], xsin_[n]);
    t21_[n] = mul(v[n], xsin_[n]);
    t22_[n] = add(xcos_[n], p);
    if constexpr (kWithDerivative) {
      const Cplx k2 = ck2_[n];
      if (k2.re == 0.0 && k2.im == 0.0) {
        // k = 0: the finite limits of the formulas below, which divide 0 by 0.
        t31_[n] = sub(scale(kOneThird, mul(i_delta, z2)), scale(delta, add(iunit_, z)));
        t32_[n] = neg(scale(kOneThird, scale(delta, mul(u[n], z))));
        t41_[n] = neg(scale(kOneThird, scale(delta, mul(v[n], z))));
        t42_[n] = sub(neg(scale(kOneThird, mul(i_delta, z2))), scale(delta, sub(z, iunit_)));
      } else {
        const Cplx q = div(mul(mul(i_delta, z2), xcos_[n]), k2);
        const Cplx iz2_k2 = div(mul(iunit_, z2), k2);
        const Cplx cos_minus_sinc = sub(xcos_[n], xsin_[n]);
        t31_[n] = sub(neg(q), mul(scale(delta, sub(add(iunit_, z), iz2_k2)), xsin_[n]));
        t32_[n] = div(mul(scale(delta, mul(u[n], z)), cos_minus_sinc), k2);
        t41_[n] = div(mul(scale(delta, mul(v[n], z)), cos_minus_sinc), k2);
        t42_[n] = sub(q, mul(scale(delta, add(iz2_k2, sub(z, iunit_))), xsin_[n]));
      }
    }
  }

  // Ordered product: each new cell multiplies from the left.  D carries
  // dM/dζ by the product rule, formed from A and D of before the update.
  Cplx a11{1.0, 0.0}, a12{}, a21{}, a22{1.0, 0.0};
  Cplx d11{}, d12{}, d21{}, d22{};
  for (std::size_t n = 0; n < n_cells; ++n) {
    const Cplx b11 = add(mul(t11_[n], a11), mul(t12_[n], a21));
    const Cplx b12 = add(mul(t11_[n], a12), mul(t12_[n], a22));
    const Cplx b21 = add(mul(t21_[n], a11), mul(t22_[n], a21));
    const Cplx b22 = add(mul(t21_[n], a12), mul(t22_[n], a22));
    if constexpr (kWithDerivative) {
      const Cplx e11 =
          add(add(add(mul(t31_[n], a11), mul(t32_[n], a21)), mul(t11_[n], d11)), mul(t12_[n], d21));
      const Cplx e12 =
          add(add(add(mul(t31_[n], a12), mul(t32_[n], a22)), mul(t11_[n], d12)), mul(t12_[n], d22));
      const Cplx e21 =
          add(add(add(mul(t41_[n], a11), mul(t42_[n], a21)), mul(t21_[n], d11)), mul(t22_[n], d21));
      const Cplx e22 =
          add(add(add(mul(t41_[n], a12), mul(t42_[n], a22)), mul(t21_[n], d12)), mul(t22_[n], d22));
      d11 = e11;
      d12 = e12;
      d21 = e21;
      d22 = e22;
    }
    a11 = b11;
    a12 = b12;
    a21 = b21;
    a22 = b22;
  }

  DerivaResult r;
  r.delta = scale(0.5, add(a11, a22));
  r.fz = square_minus_one(r.delta);
  r.m12 = a12;
  if constexpr (kWithDerivative) {
    r.delta_d = scale(0.5, add(d11, d22));
    const Cplx two_disc{r.delta.re + r.delta.re, r.delta.im + r.delta.im};
    r.fz_d = mul(two_disc, r.delta_d);
    r.m12_d = d12;
  }
  return r;
}

}  // namespace quornavel
