// Complex arithmetic of the scattering computation.
//
// Every result of the program is compared bit for bit, so the product and the
// quotient are written out here once, with each operation rounded on its own,
// instead of going through std::complex operators (which add NaN recovery and
// scaling).  The transcendental functions are the C library's csqrt, csin,
// ccos and cabs, reached through the std::complex overloads, which libstdc++
// maps onto those functions.
#ifndef QUORNAVEL_CORE_COMPLEX_H_
#define QUORNAVEL_CORE_COMPLEX_H_

#include <cmath>
#include <complex>

namespace quornavel {

struct Cplx {
  double re = 0.0;
  double im = 0.0;
};

inline Cplx add(Cplx a, Cplx b) { return {a.re + b.re, a.im + b.im}; }
inline Cplx sub(Cplx a, Cplx b) { return {a.re - b.re, a.im - b.im}; }
inline Cplx neg(Cplx a) { return {-a.re, -a.im}; }

// Four-product formula: (a + ib)(g + ih) = (a·g − b·h) + i(b·g + a·h).
// No rescaling against overflow and no recovery of infinities or NaN.
inline Cplx mul(Cplx x, Cplx y) { return {x.re * y.re - x.im * y.im, x.im * y.re + x.re * y.im}; }

// A real factor multiplies both parts.
inline Cplx scale(double r, Cplx a) { return {r * a.re, r * a.im}; }

// Ratio method for (p + iq)/(a + ib); the |b| = |a| case takes the second branch.
inline Cplx div(Cplx num, Cplx den) {
  const double p = num.re, q = num.im, a = den.re, b = den.im;
  if (std::fabs(b) > std::fabs(a)) {
    const double r = a / b;
    const double t = b + a * r;
    return {(p * r + q) / t, (q * r - p) / t};
  }
  const double r = b / a;
  const double t = a + b * r;
  return {(q * r + p) / t, (q - p * r) / t};
}

// Δ² − 1 with real part (Re Δ·Re Δ − Im Δ·Im Δ) − 1 and imaginary part 2·(Re Δ·Im Δ).
inline Cplx square_minus_one(Cplx d) {
  return {(d.re * d.re - d.im * d.im) - 1.0, 2.0 * (d.re * d.im)};
}

inline std::complex<double> to_std(Cplx a) { return {a.re, a.im}; }
inline Cplx from_std(std::complex<double> a) { return {a.real(), a.imag()}; }

// Principal square root, sine, cosine and modulus of the C library.
inline Cplx csqrt(Cplx a) { return from_std(std::sqrt(to_std(a))); }
inline Cplx csin(Cplx a) { return from_std(std::sin(to_std(a))); }
inline Cplx ccos(Cplx a) { return from_std(std::cos(to_std(a))); }
// Modulus without intermediate overflow or underflow.
inline double cabs(Cplx a) { return std::abs(to_std(a)); }

}  // namespace quornavel

#endif  // QUORNAVEL_CORE_COMPLEX_H_
