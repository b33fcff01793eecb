// The lane form of calco, written once over a vector type V (see
// monodromy_lanes_avx512.cc and monodromy_lanes_avx2.cc).  Included only by
// those two sources, each compiled for its instruction set: everything here
// has internal linkage.
//
// Every lane repeats the scalar kernel's operations in its order (see
// core/cell.h and core/sin_cos.cc): no fused multiply-add anywhere, the
// complex quotient's two branches chosen lane by lane, the C library's
// functions from the batch functions that reproduce its bits.
#ifndef QUORNAVEL_CORE_LANES_MONODROMY_LANES_IMPL_H_
#define QUORNAVEL_CORE_LANES_MONODROMY_LANES_IMPL_H_

#include <cfloat>
#include <cstddef>

#include "core/lanes/cosh_sinh.h"
#include "core/lanes/csqrt.h"
#include "core/lanes/monodromy_lanes.h"
#include "core/lanes/sincos.h"
#include "core/sin_cos.h"

namespace quornavel::lanes::detail {
namespace {

// Beyond this |Im k| the scalar kernel leaves sin k and cos k to csin and
// ccos (they rescale against overflow); so does a non-finite k.
constexpr double kScaledRange = 709.0;

template <class V>
struct Complex {
  typename V::D re, im;
};

template <class V>
Complex<V> add(Complex<V> a, Complex<V> b) {
  return {V::add(a.re, b.re), V::add(a.im, b.im)};
}
template <class V>
Complex<V> sub(Complex<V> a, Complex<V> b) {
  return {V::sub(a.re, b.re), V::sub(a.im, b.im)};
}
// (a + ib)(g + ih) = (a·g − b·h) + i(b·g + a·h).
template <class V>
Complex<V> mul(Complex<V> x, Complex<V> y) {
  return {V::sub(V::mul(x.re, y.re), V::mul(x.im, y.im)),
          V::add(V::mul(x.im, y.re), V::mul(x.re, y.im))};
}

// The ratio method, both branches in one: where |b| > |a| the lane takes
// r = a/b, t = b + a·r, ((p·r + q)/t, (q·r − p)/t); elsewhere (NaN included)
// r = b/a, t = a + b·r, ((q·r + p)/t, (q − p·r)/t).  The operands are chosen
// before each operation, so each lane rounds exactly as its own branch.
template <class V>
Complex<V> div(Complex<V> num, Complex<V> den) {
  using D = typename V::D;
  const D p = num.re, q = num.im, a = den.re, b = den.im;
  const auto first = V::gt(V::abs(b), V::abs(a));
  const D top = V::select(first, a, b);
  const D bottom = V::select(first, b, a);
  const D r = V::div(top, bottom);
  const D t = V::add(bottom, V::mul(top, r));
  const D re = V::div(V::add(V::mul(V::select(first, p, q), r), V::select(first, q, p)), t);
  const D scaled = V::mul(V::select(first, q, p), r);  // q·r, or p·r
  const D im = V::div(V::select(first, V::sub(scaled, p), V::sub(q, scaled)), t);
  return {re, im};
}

template <class V>
struct Matrix {
  Complex<V> m11, m12, m21, m22;
};

// T·A, each entry a sum of two products.
template <class V>
Matrix<V> left_multiply(const Matrix<V>& t, const Matrix<V>& a) {
  return {add(mul(t.m11, a.m11), mul(t.m12, a.m21)), add(mul(t.m11, a.m12), mul(t.m12, a.m22)),
          add(mul(t.m21, a.m11), mul(t.m22, a.m21)), add(mul(t.m21, a.m12), mul(t.m22, a.m22))};
}

// sin k and cos k of the lanes of one cell from the batch results, as the
// scalar kernel builds them: sin(a + ib) = cosh b·sin a + i·sinh b·cos a,
// cos(a + ib) = cosh b·cos a − i·sinh b·sin a, with sin a = a and cos a = 1
// where |a| is not above DBL_MIN.  Lanes outside that form go to the scalar
// kernel's own sin_cos.
template <class V>
void sin_cos_of_cell(const Complex<V>& k, typename V::D sin_abs, typename V::D cos_abs,
                     typename V::D cosh_b, typename V::D sinh_b, Complex<V>& sin_k,
                     Complex<V>& cos_k) {
  using D = typename V::D;
  const D abs_a = V::abs(k.re);
  const auto normal = V::gt(abs_a, V::set1(DBL_MIN));
  const D sin_a = V::select(normal, V::bit_xor(sin_abs, V::sign(k.re)), k.re);
  const D cos_a = V::select(normal, cos_abs, V::set1(1.0));
  sin_k = {V::mul(cosh_b, sin_a), V::mul(sinh_b, cos_a)};
  cos_k = {V::mul(cosh_b, cos_a), V::mul(V::negate(sinh_b), sin_a)};

  const auto ordinary =
      V::mask_and(V::le(abs_a, V::set1(DBL_MAX)), V::le(V::abs(k.im), V::set1(kScaledRange)));
  const unsigned others = ~V::bits(ordinary) & ((1u << V::kLanes) - 1u);
  if (others == 0) return;
  alignas(64) double k_re[V::kLanes], k_im[V::kLanes];
  alignas(64) double s_re[V::kLanes], s_im[V::kLanes], c_re[V::kLanes], c_im[V::kLanes];
  V::store(k_re, k.re);
  V::store(k_im, k.im);
  V::store(s_re, sin_k.re);
  V::store(s_im, sin_k.im);
  V::store(c_re, cos_k.re);
  V::store(c_im, cos_k.im);
  for (std::size_t l = 0; l < V::kLanes; ++l) {
    if ((others >> l & 1u) == 0) continue;
    Cplx s, c;
    sin_cos(Cplx{k_re[l], k_im[l]}, s, c);
    s_re[l] = s.re;
    s_im[l] = s.im;
    c_re[l] = c.re;
    c_im[l] = c.im;
  }
  sin_k = {V::load(s_re), V::load(s_im)};
  cos_k = {V::load(c_re), V::load(c_im)};
}

template <class V>
void calco_lanes(Isa isa, const LaneEvaluator::Columns& col, const LaneEvaluator::Scratch& sc,
                 const Cplx* zeta, std::size_t count, CalcoResult* out) {
  using D = typename V::D;
  constexpr std::size_t kLanes = V::kLanes;
  // Lanes beyond `count` repeat the first ζ; their results are dropped.
  alignas(64) double zeta_re[kLanes], zeta_im[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    const Cplx z = zeta[l < count ? l : 0];
    zeta_re[l] = z.re;
    zeta_im[l] = z.im;
  }
  // z = δζ, z², and w = iunit·z.
  const D delta = V::set1(col.delta);
  const Complex<V> z{V::mul(delta, V::load(zeta_re)), V::mul(delta, V::load(zeta_im))};
  const Complex<V> z2{V::sub(V::mul(z.re, z.re), V::mul(z.im, z.im)),
                      V::mul(V::set1(2.0), V::mul(z.re, z.im))};
  const Complex<V> iunit{V::set1(col.iunit.re), V::set1(col.iunit.im)};
  const Complex<V> w = mul(iunit, z);

  const Complex<V> zero{V::set1(0.0), V::set1(0.0)};
  const Complex<V> one{V::set1(1.0), V::set1(0.0)};
  Matrix<V> a{one, zero, zero, one};

  for (std::size_t first = 0; first < col.cells; first += kBlockCells) {
    const std::size_t cells = col.cells - first < kBlockCells ? col.cells - first : kBlockCells;
    const std::size_t values = cells * kLanes;
    // k² = z² − uv, then k and the functions of its parts, batch by batch.
    for (std::size_t j = 0; j < cells; ++j) {
      const std::size_t n = first + j;
      V::store(sc.k_re + j * kLanes, V::sub(z2.re, V::set1(col.uv_re[n])));
      V::store(sc.k_im + j * kLanes, V::sub(z2.im, V::set1(col.uv_im[n])));
    }
    csqrt_batch(isa, sc.k_re, sc.k_im, sc.k_re, sc.k_im, values);
    for (std::size_t j = 0; j < cells; ++j) {
      V::store(sc.abs_re + j * kLanes, V::abs(V::load(sc.k_re + j * kLanes)));
    }
    sincos_batch(isa, sc.abs_re, sc.sin_re, sc.cos_re, values);
    cosh_sinh_batch(isa, sc.k_im, sc.cosh_im, sc.sinh_im, values);

    for (std::size_t j = 0; j < cells; ++j) {
      const std::size_t n = first + j;
      const std::size_t at = j * kLanes;
      const Complex<V> k{V::load(sc.k_re + at), V::load(sc.k_im + at)};
      Complex<V> sin_k, cos_k;
      sin_cos_of_cell<V>(k, V::load(sc.sin_re + at), V::load(sc.cos_re + at),
                         V::load(sc.cosh_im + at), V::load(sc.sinh_im + at), sin_k, cos_k);
      // sin k / k, exactly 1 where k = 0 (a negative zero counting as zero).
      const auto k_zero = V::mask_and(V::eq(k.re, V::set1(0.0)), V::eq(k.im, V::set1(0.0)));
      const Complex<V> ratio = div(sin_k, k);
      const Complex<V> xsin{V::select(k_zero, V::set1(1.0), ratio.re),
                            V::select(k_zero, V::set1(0.0), ratio.im)};
      const Complex<V> p = mul(w, xsin);
      const Complex<V> u{V::set1(col.u_re[n]), V::set1(col.u_im[n])};
      const Complex<V> v{V::set1(col.v_re[n]), V::set1(col.v_im[n])};
      const Matrix<V> t{sub(cos_k, p), mul(u, xsin), mul(v, xsin), add(cos_k, p)};
      a = left_multiply(t, a);
    }
  }

  // Δ = 0.5·(A11 + A22), Δ² − 1, M12.
  const D half = V::set1(0.5);
  const Complex<V> disc{V::mul(half, V::add(a.m11.re, a.m22.re)),
                        V::mul(half, V::add(a.m11.im, a.m22.im))};
  const Complex<V> fz{
      V::sub(V::sub(V::mul(disc.re, disc.re), V::mul(disc.im, disc.im)), V::set1(1.0)),
      V::mul(V::set1(2.0), V::mul(disc.re, disc.im))};
  alignas(64) double values[6][kLanes];
  V::store(values[0], disc.re);
  V::store(values[1], disc.im);
  V::store(values[2], fz.re);
  V::store(values[3], fz.im);
  V::store(values[4], a.m12.re);
  V::store(values[5], a.m12.im);
  for (std::size_t l = 0; l < count; ++l) {
    out[l] = CalcoResult{
        {values[0][l], values[1][l]}, {values[2][l], values[3][l]}, {values[4][l], values[5][l]}};
  }
}

}  // namespace
}  // namespace quornavel::lanes::detail

#endif  // QUORNAVEL_CORE_LANES_MONODROMY_LANES_IMPL_H_
