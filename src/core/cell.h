// The per-cell leaf of the monodromy evaluation: one cell's transfer matrix
// and its ζ-derivative, in the operation order that fixes every bit.
#ifndef QUORNAVEL_CORE_CELL_H_
#define QUORNAVEL_CORE_CELL_H_

#include <cmath>

#include "core/complex.h"
#include "libm_lanes/libm_lanes.h"

namespace quornavel {

struct Matrix2 {
  Cplx m11, m12, m21, m22;
};

inline constexpr Matrix2 kIdentity{{1.0, 0.0}, {}, {}, {1.0, 0.0}};

// Quantities of one evaluation shared by all cells.
struct CellFrame {
  Cplx iunit;
  double delta = 0.0;  // cell width δ
  Cplx z;              // δζ
  Cplx z2;             // z²
  Cplx w;              // iunit·z
  Cplx i_delta;        // iunit·(δ + 0i)
};

inline CellFrame make_frame(Cplx zeta, double delta, Cplx iunit) {
  CellFrame f;
  f.iunit = iunit;
  f.delta = delta;
  f.z = scale(delta, zeta);
  f.z2 = Cplx{f.z.re * f.z.re - f.z.im * f.z.im, 2.0 * (f.z.re * f.z.im)};
  f.w = mul(iunit, f.z);
  f.i_delta = mul(iunit, Cplx{delta, 0.0});
  return f;
}

// k² of the cell, sin k / k (exactly 1 where k = 0, a negative zero counting
// as zero) and cos k, with k the principal square root of k² = z² − uv.
struct CellTrig {
  Cplx k2, xsin, xcos;
};

// From k and its sine and cosine, already evaluated.
inline CellTrig cell_trig(const CellFrame& f, Cplx uv, Cplx k, Cplx sin_k, Cplx cos_k) {
  CellTrig c;
  c.k2 = sub(f.z2, uv);
  c.xsin = (k.re == 0.0 && k.im == 0.0) ? Cplx{1.0, 0.0} : div(sin_k, k);
  c.xcos = cos_k;
  return c;
}

inline CellTrig cell_trig(const CellFrame& f, Cplx uv) {
  const Cplx k = csqrt(sub(f.z2, uv));
  Cplx s, c;
  libm_lanes::csin_ccos(k.re, k.im, s.re, s.im, c.re, c.im);
  return cell_trig(f, uv, k, s, c);
}

// T = [[cos k − iz·sin k/k, u·sin k/k], [v·sin k/k, cos k + iz·sin k/k]].
inline Matrix2 cell_matrix(const CellFrame& f, const CellTrig& c, Cplx u, Cplx v) {
  const Cplx p = mul(f.w, c.xsin);
  return {sub(c.xcos, p), mul(u, c.xsin), mul(v, c.xsin), add(c.xcos, p)};
}

// The real nearest 1/3: (cos k − sin k/k)/k² tends to −1/3 as k → 0.
inline constexpr double kThird = 1.0 / 3.0;

// dT/dζ, with dz/dζ = δ and dk/dζ = δz/k.
inline Matrix2 cell_derivative(const CellFrame& f, const CellTrig& c, Cplx u, Cplx v) {
  const double delta = f.delta;
  if (c.k2.re == 0.0 && c.k2.im == 0.0) {
    // k = 0: the finite limits of the general formulas, which divide 0 by 0.
    return {sub(scale(kThird, mul(f.i_delta, f.z2)), scale(delta, add(f.iunit, f.z))),
            neg(scale(kThird, scale(delta, mul(u, f.z)))),
            neg(scale(kThird, scale(delta, mul(v, f.z)))),
            sub(neg(scale(kThird, mul(f.i_delta, f.z2))), scale(delta, sub(f.z, f.iunit)))};
  }
  const Cplx q = div(mul(mul(f.i_delta, f.z2), c.xcos), c.k2);
  const Cplx iz2_k2 = div(mul(f.iunit, f.z2), c.k2);
  const Cplx cos_minus_sinc = sub(c.xcos, c.xsin);
  return {sub(neg(q), mul(scale(delta, sub(add(f.iunit, f.z), iz2_k2)), c.xsin)),
          div(mul(scale(delta, mul(u, f.z)), cos_minus_sinc), c.k2),
          div(mul(scale(delta, mul(v, f.z)), cos_minus_sinc), c.k2),
          sub(q, mul(scale(delta, add(iz2_k2, sub(f.z, f.iunit))), c.xsin))};
}

// T·A, each entry a sum of two products.
inline Matrix2 left_multiply(const Matrix2& t, const Matrix2& a) {
  return {add(mul(t.m11, a.m11), mul(t.m12, a.m21)), add(mul(t.m11, a.m12), mul(t.m12, a.m22)),
          add(mul(t.m21, a.m11), mul(t.m22, a.m21)), add(mul(t.m21, a.m12), mul(t.m22, a.m22))};
}

// T′·A + T·D, summed left to right term by term.
inline Matrix2 product_rule(const Matrix2& td, const Matrix2& a, const Matrix2& t,
                            const Matrix2& d) {
  return {
      add(add(add(mul(td.m11, a.m11), mul(td.m12, a.m21)), mul(t.m11, d.m11)), mul(t.m12, d.m21)),
      add(add(add(mul(td.m11, a.m12), mul(td.m12, a.m22)), mul(t.m11, d.m12)), mul(t.m12, d.m22)),
      add(add(add(mul(td.m21, a.m11), mul(td.m22, a.m21)), mul(t.m21, d.m11)), mul(t.m22, d.m21)),
      add(add(add(mul(td.m21, a.m12), mul(td.m22, a.m22)), mul(t.m21, d.m12)), mul(t.m22, d.m22))};
}

// The scaled product (Monodromy::deriva_scaled): once an entry of the running
// monodromy exceeds this, the product and its derivative are divided by the
// power of two that brings that entry into [1, 2).  Far above 1, so that the
// short records of the grid never rescale; far below the overflow, so that a
// cell may grow the product by 2^800 before the next check.
inline constexpr double kRescaleAbove = 0x1p128;

// The largest |Re| or |Im| of the entries, by the comparison the lanes make
// (x > m ? x : m).
inline double largest_part(const Matrix2& a) {
  double m = std::fabs(a.m11.re);
  for (const double x : {a.m11.im, a.m12.re, a.m12.im, a.m21.re, a.m21.im, a.m22.re, a.m22.im}) {
    const double ax = std::fabs(x);
    m = ax > m ? ax : m;
  }
  return m;
}

// Every entry times `factor` (a power of two: exact but in the subnormals).
inline Matrix2 scaled(const Matrix2& a, double factor) {
  return {scale(factor, a.m11), scale(factor, a.m12), scale(factor, a.m21), scale(factor, a.m22)};
}

}  // namespace quornavel

#endif  // QUORNAVEL_CORE_CELL_H_
