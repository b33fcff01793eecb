#include "support/four_pass_monodromy.h"

namespace quornavel {
namespace {

// The real nearest 1/3: (cos k − sin k/k)/k² tends to −1/3 as k → 0.
constexpr double kThird = 1.0 / 3.0;

}  // namespace

FourPassMonodromy::FourPassMonodromy(const Segnale& segnale, Cplx iunit, Spines& spines)
    : segnale_(segnale), iunit_(iunit), spines_(spines) {
  const std::size_t n = segnale.npts > 0 ? static_cast<std::size_t>(segnale.npts) : 0;
  for (auto* a : {&ck2_, &ck_, &xsin_, &xcos_, &t11_, &t12_, &t21_, &t22_, &t31_, &t32_, &t41_,
                  &t42_}) {
    a->assign(n, Cplx{});
  }
}

void FourPassMonodromy::calco(Cplx zeta, Cplx& fz, Cplx& m12) {
  evaluate<false>(zeta, fz, m12, nullptr, nullptr);
}

void FourPassMonodromy::deriva(Cplx zeta, Cplx& fz, Cplx& m12, Cplx& fz_d, Cplx& m12_d) {
  evaluate<true>(zeta, fz, m12, &fz_d, &m12_d);
}

// One code path for both entry points: the value results of deriva are the
// operations of calco in the same order, so the two agree bit for bit.
template <bool kWithDerivative>
void FourPassMonodromy::evaluate(Cplx zeta, Cplx& fz, Cplx& m12, Cplx* fz_d, Cplx* m12_d) {
  const std::size_t n_cells =
      segnale_.npts > 0 ? static_cast<std::size_t>(segnale_.npts) : std::size_t{0};
  const double delta = segnale_.deltax;
  const Cplx* u = segnale_.u.data();
  const Cplx* v = segnale_.v.data();
  const Cplx* uv = segnale_.uv.data();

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
        t31_[n] = sub(scale(kThird, mul(i_delta, z2)), scale(delta, add(iunit_, z)));
        t32_[n] = neg(scale(kThird, scale(delta, mul(u[n], z))));
        t41_[n] = neg(scale(kThird, scale(delta, mul(v[n], z))));
        t42_[n] = sub(neg(scale(kThird, mul(i_delta, z2))), scale(delta, sub(z, iunit_)));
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

  const Cplx disc = scale(0.5, add(a11, a22));
  spines_.delta = disc;
  fz = square_minus_one(disc);
  if constexpr (kWithDerivative) {
    const Cplx disc_d = scale(0.5, add(d11, d22));
    const Cplx two_disc{disc.re + disc.re, disc.im + disc.im};
    *fz_d = mul(two_disc, disc_d);
    *m12_d = d12;
  }
  m12 = a12;
}

}  // namespace quornavel
