// The lane forms of calco and deriva, written once over a vector type V (see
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
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "core/cell.h"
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

// A complex divisor prepared once for several quotients: the ratio method
// forms r and t from the divisor alone, so quotients by the same divisor
// share them and still round exactly as div() does for each.
template <class V>
struct Divisor {
  typename V::M first;  // lanes with |b| > |a|
  typename V::D r, t;
};

template <class V>
Divisor<V> divisor(Complex<V> den) {
  const auto first = V::gt(V::abs(den.im), V::abs(den.re));
  const typename V::D top = V::select(first, den.re, den.im);
  const typename V::D bottom = V::select(first, den.im, den.re);
  const typename V::D r = V::div(top, bottom);
  return {first, r, V::add(bottom, V::mul(top, r))};
}

template <class V>
Complex<V> quotient(Complex<V> num, const Divisor<V>& den) {
  using D = typename V::D;
  const auto first = den.first;
  const D p = num.re, q = num.im;
  const D re = V::div(V::add(V::mul(V::select(first, p, q), den.r), V::select(first, q, p)), den.t);
  const D scaled = V::mul(V::select(first, q, p), den.r);  // q·r, or p·r
  const D im = V::div(V::select(first, V::sub(scaled, p), V::sub(q, scaled)), den.t);
  return {re, im};
}

template <class V>
Complex<V> negate(Complex<V> a) {
  return {V::negate(a.re), V::negate(a.im)};
}

// A real factor multiplies both parts, the factor first as in scale().
template <class V>
Complex<V> scale(typename V::D factor, Complex<V> a) {
  return {V::mul(factor, a.re), V::mul(factor, a.im)};
}

template <class V>
Complex<V> broadcast(Cplx a) {
  return {V::set1(a.re), V::set1(a.im)};
}

// T′·A + T·D, summed left to right term by term.
template <class V>
Matrix<V> product_rule(const Matrix<V>& td, const Matrix<V>& a, const Matrix<V>& t,
                       const Matrix<V>& d) {
  return {
      add(add(add(mul(td.m11, a.m11), mul(td.m12, a.m21)), mul(t.m11, d.m11)), mul(t.m12, d.m21)),
      add(add(add(mul(td.m11, a.m12), mul(td.m12, a.m22)), mul(t.m11, d.m12)), mul(t.m12, d.m22)),
      add(add(add(mul(td.m21, a.m11), mul(td.m22, a.m21)), mul(t.m21, d.m11)), mul(t.m22, d.m21)),
      add(add(add(mul(td.m21, a.m12), mul(td.m22, a.m22)), mul(t.m21, d.m12)), mul(t.m22, d.m22))};
}

// The values of one evaluation that do not change from cell to cell, lane by
// lane: those of CellFrame, and the factors of the cell derivative that
// depend on ζ alone, each formed by the operations cell_derivative applies
// to it.
template <class V>
struct Frame {
  typename V::D delta;
  Complex<V> iunit, z, z2, w;
  // The cell derivative's factors.
  Complex<V> i_delta_z2;     // (ι·δ)·z²
  Complex<V> iz2;            // ι·z²
  Complex<V> iunit_plus_z;   // ι + z
  Complex<V> z_minus_iunit;  // z − ι
  // Its k² = 0 limits of T′11 and T′22.
  Complex<V> limit11, limit22;
};

template <class V>
Frame<V> make_frame(const LaneEvaluator::Columns& col, const Cplx* zeta, std::size_t count,
                    bool with_derivative) {
  constexpr std::size_t kLanes = V::kLanes;
  // Lanes beyond `count` repeat the first ζ; their results are dropped.
  alignas(64) double zeta_re[kLanes], zeta_im[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    const Cplx z = zeta[l < count ? l : 0];
    zeta_re[l] = z.re;
    zeta_im[l] = z.im;
  }
  Frame<V> f;
  // z = δζ, z², and w = iunit·z.
  f.delta = V::set1(col.delta);
  f.iunit = broadcast<V>(col.iunit);
  f.z = {V::mul(f.delta, V::load(zeta_re)), V::mul(f.delta, V::load(zeta_im))};
  f.z2 = {V::sub(V::mul(f.z.re, f.z.re), V::mul(f.z.im, f.z.im)),
          V::mul(V::set1(2.0), V::mul(f.z.re, f.z.im))};
  f.w = mul(f.iunit, f.z);
  if (with_derivative) {
    // ι·(δ + 0i) by the lanes' own product: no shared inline code may be
    // compiled for this instruction set.
    const Complex<V> i_delta = mul(f.iunit, Complex<V>{f.delta, V::set1(0.0)});
    f.i_delta_z2 = mul(i_delta, f.z2);
    f.iz2 = mul(f.iunit, f.z2);
    f.iunit_plus_z = add(f.iunit, f.z);
    f.z_minus_iunit = sub(f.z, f.iunit);
    const typename V::D third = V::set1(kThird);
    f.limit11 = sub(scale<V>(third, f.i_delta_z2), scale<V>(f.delta, f.iunit_plus_z));
    f.limit22 = sub(negate(scale<V>(third, f.i_delta_z2)), scale<V>(f.delta, f.z_minus_iunit));
  }
  return f;
}

// dT/dζ of one cell in every lane, as cell_derivative forms it, including
// its finite limits in the lanes where k² is exactly 0.
template <class V>
Matrix<V> cell_derivative(const Frame<V>& f, Complex<V> k2, Complex<V> xsin, Complex<V> xcos,
                          Complex<V> u, Complex<V> v) {
  const Divisor<V> by_k2 = divisor(k2);
  const Complex<V> q = quotient(mul(f.i_delta_z2, xcos), by_k2);
  const Complex<V> iz2_k2 = quotient(f.iz2, by_k2);
  const Complex<V> cos_minus_sinc = sub(xcos, xsin);
  const Complex<V> uz = scale<V>(f.delta, mul(u, f.z));
  const Complex<V> vz = scale<V>(f.delta, mul(v, f.z));
  Matrix<V> td{sub(negate(q), mul(scale<V>(f.delta, sub(f.iunit_plus_z, iz2_k2)), xsin)),
               quotient(mul(uz, cos_minus_sinc), by_k2), quotient(mul(vz, cos_minus_sinc), by_k2),
               sub(q, mul(scale<V>(f.delta, add(iz2_k2, f.z_minus_iunit)), xsin))};

  const auto zero = V::mask_and(V::eq(k2.re, V::set1(0.0)), V::eq(k2.im, V::set1(0.0)));
  if (V::bits(zero) == 0) return td;
  const typename V::D third = V::set1(kThird);
  const Complex<V> limit12 = negate(scale<V>(third, uz));
  const Complex<V> limit21 = negate(scale<V>(third, vz));
  auto pick = [&zero](Complex<V> limit, Complex<V> general) {
    return Complex<V>{V::select(zero, limit.re, general.re), V::select(zero, limit.im, general.im)};
  };
  return {pick(f.limit11, td.m11), pick(limit12, td.m12), pick(limit21, td.m21),
          pick(f.limit22, td.m22)};
}

// The largest |Re| or |Im| of the entries in every lane, by the comparison
// largest_part makes (x > m ? x : m).
template <class V>
typename V::D largest_part(const Matrix<V>& a) {
  using D = typename V::D;
  D m = V::abs(a.m11.re);
  for (const D x : {a.m11.im, a.m12.re, a.m12.im, a.m21.re, a.m21.im, a.m22.re, a.m22.im}) {
    const D ax = V::abs(x);
    m = V::select(V::gt(ax, m), ax, m);
  }
  return m;
}

template <class V>
Matrix<V> scaled(const Matrix<V>& a, typename V::D factor) {
  return {scale<V>(factor, a.m11), scale<V>(factor, a.m12), scale<V>(factor, a.m21),
          scale<V>(factor, a.m22)};
}

// The rescaling of deriva_scaled after a cell, lane by lane: a lane whose
// product has grown past kRescaleAbove (and is finite) is divided by the
// power of two that brings its largest entry into [1, 2), its derivative
// with it; the other lanes are multiplied by 1.  Rare: the lanes go through
// memory for it.
template <class V>
void rescale_lanes(Matrix<V>& a, Matrix<V>& d, int* exponent) {
  const typename V::D m = largest_part(a);
  const auto grown = V::mask_and(V::gt(m, V::set1(kRescaleAbove)), V::le(m, V::set1(DBL_MAX)));
  const unsigned lanes = V::bits(grown);
  if (lanes == 0) return;
  alignas(64) double largest[V::kLanes], factor[V::kLanes];
  V::store(largest, m);
  for (std::size_t l = 0; l < V::kLanes; ++l) {
    factor[l] = 1.0;
    if ((lanes >> l & 1u) == 0) continue;
    const int e = std::ilogb(largest[l]);
    factor[l] = std::ldexp(1.0, -e);
    exponent[l] += e;
  }
  const typename V::D f = V::load(factor);
  a = scaled(a, f);
  d = scaled(d, f);
}

// Δ² − 1 and M12 (calco), with Δ′, (2Δ)·Δ′ and D12 (deriva), of every lane
// into out[0..count).
template <class V, class Result>
void store_results(const Matrix<V>& a, const Matrix<V>& d, const Complex<V>& disc,
                   std::size_t count, Result* out) {
  using D = typename V::D;
  constexpr std::size_t kLanes = V::kLanes;
  constexpr bool kDerivative = std::is_same_v<Result, DerivaResult>;
  const D half = V::set1(0.5);
  const Complex<V> fz{
      V::sub(V::sub(V::mul(disc.re, disc.re), V::mul(disc.im, disc.im)), V::set1(1.0)),
      V::mul(V::set1(2.0), V::mul(disc.re, disc.im))};
  constexpr std::size_t kValues = kDerivative ? 6 : 3;
  alignas(64) double values[2 * kValues][kLanes];
  const Complex<V> results[3] = {disc, fz, a.m12};
  for (std::size_t i = 0; i < 3; ++i) {
    V::store(values[2 * i], results[i].re);
    V::store(values[2 * i + 1], results[i].im);
  }
  if constexpr (kDerivative) {
    const Complex<V> disc_d{V::mul(half, V::add(d.m11.re, d.m22.re)),
                            V::mul(half, V::add(d.m11.im, d.m22.im))};
    const Complex<V> two_disc{V::add(disc.re, disc.re), V::add(disc.im, disc.im)};
    const Complex<V> derivatives[3] = {disc_d, mul(two_disc, disc_d), d.m12};
    for (std::size_t i = 0; i < 3; ++i) {
      V::store(values[6 + 2 * i], derivatives[i].re);
      V::store(values[6 + 2 * i + 1], derivatives[i].im);
    }
  }
  for (std::size_t l = 0; l < count; ++l) {
    auto lane = [&values, l](std::size_t i) {
      return Cplx{values[2 * i][l], values[2 * i + 1][l]};
    };
    if constexpr (kDerivative) {
      out[l] = DerivaResult{lane(0), lane(1), lane(2), lane(3), lane(4), lane(5)};
    } else {
      out[l] = CalcoResult{lane(0), lane(1), lane(2)};
    }
  }
}

// calco (Result = CalcoResult), deriva (DerivaResult) or deriva_scaled
// (ScaledDeriva) of up to one vector of parameters.
template <class V, class Result>
void evaluate_lanes(Isa isa, const LaneEvaluator::Columns& col, const LaneEvaluator::Scratch& sc,
                    const Cplx* zeta, std::size_t count, Result* out) {
  using D = typename V::D;
  constexpr std::size_t kLanes = V::kLanes;
  constexpr bool kScaled = std::is_same_v<Result, ScaledDeriva>;
  constexpr bool kDerivative = kScaled || std::is_same_v<Result, DerivaResult>;
  const Frame<V> f = make_frame<V>(col, zeta, count, kDerivative);

  const Complex<V> zero{V::set1(0.0), V::set1(0.0)};
  const Complex<V> one{V::set1(1.0), V::set1(0.0)};
  Matrix<V> a{one, zero, zero, one};
  Matrix<V> d{zero, zero, zero, zero};
  [[maybe_unused]] int exponent[kLanes] = {};

  for (std::size_t first = 0; first < col.cells; first += kBlockCells) {
    const std::size_t cells = col.cells - first < kBlockCells ? col.cells - first : kBlockCells;
    const std::size_t values = cells * kLanes;
    // k² = z² − uv, then k and the functions of its parts, batch by batch.
    for (std::size_t j = 0; j < cells; ++j) {
      const std::size_t n = first + j;
      V::store(sc.k_re + j * kLanes, V::sub(f.z2.re, V::set1(col.uv_re[n])));
      V::store(sc.k_im + j * kLanes, V::sub(f.z2.im, V::set1(col.uv_im[n])));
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
      const Complex<V> p = mul(f.w, xsin);
      const Complex<V> u{V::set1(col.u_re[n]), V::set1(col.u_im[n])};
      const Complex<V> v{V::set1(col.v_re[n]), V::set1(col.v_im[n])};
      const Matrix<V> t{sub(cos_k, p), mul(u, xsin), mul(v, xsin), add(cos_k, p)};
      if constexpr (kDerivative) {
        // k² again, as the scalar kernel keeps it: the same two subtractions.
        const Complex<V> k2{V::sub(f.z2.re, V::set1(col.uv_re[n])),
                            V::sub(f.z2.im, V::set1(col.uv_im[n]))};
        d = product_rule(cell_derivative(f, k2, xsin, cos_k, u, v), a, t, d);
      }
      a = left_multiply(t, a);
      if constexpr (kScaled) rescale_lanes(a, d, exponent);
    }
  }

  // Δ = 0.5·(A11 + A22), Δ² − 1, M12; with the derivative Δ′ = 0.5·(D11 + D22),
  // (2Δ)·Δ′ and D12.
  const D half = V::set1(0.5);
  const Complex<V> disc{V::mul(half, V::add(a.m11.re, a.m22.re)),
                        V::mul(half, V::add(a.m11.im, a.m22.im))};
  if constexpr (kScaled) {
    const Complex<V> disc_d{V::mul(half, V::add(d.m11.re, d.m22.re)),
                            V::mul(half, V::add(d.m11.im, d.m22.im))};
    constexpr std::size_t kParts = 11;
    alignas(64) double values[kParts][kLanes];
    const D parts[kParts] = {disc.re,   disc.im,   a.m11.re, a.m11.im, a.m12.re,       a.m12.im,
                             disc_d.re, disc_d.im, d.m12.re, d.m12.im, largest_part(a)};
    for (std::size_t i = 0; i < kParts; ++i) V::store(values[i], parts[i]);
    for (std::size_t l = 0; l < count; ++l) {
      out[l] = ScaledDeriva{{values[0][l], values[1][l]},
                            {values[2][l], values[3][l]},
                            {values[4][l], values[5][l]},
                            {values[6][l], values[7][l]},
                            {values[8][l], values[9][l]},
                            values[10][l],
                            exponent[l]};
    }
  } else {
    store_results<V>(a, d, disc, count, out);
  }
}

}  // namespace
}  // namespace quornavel::lanes::detail

#endif  // QUORNAVEL_CORE_LANES_MONODROMY_LANES_IMPL_H_
