#include "core/monodromy.h"

#include "core/cell.h"

namespace quornavel {

Monodromy::Monodromy(const Segnale& segnale, Cplx iunit, Spines& spines)
    : delta_(segnale.deltax), iunit_(iunit), spines_(spines) {
  const std::size_t n = segnale.npts > 0 ? static_cast<std::size_t>(segnale.npts) : 0;
  cells_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) cells_.push_back({segnale.u[i], segnale.v[i], segnale.uv[i]});
}

void Monodromy::calco(Cplx zeta, Cplx& fz, Cplx& m12) {
  const CellFrame frame = make_frame(zeta, delta_, iunit_);
  Matrix2 a{{1.0, 0.0}, {}, {}, {1.0, 0.0}};
  for (const Cell& cell : cells_) {
    const CellTrig trig = cell_trig(frame, cell.uv);
    a = left_multiply(cell_matrix(frame, trig, cell.u, cell.v), a);
  }
  const Cplx disc = scale(0.5, add(a.m11, a.m22));
  spines_.delta = disc;
  fz = square_minus_one(disc);
  m12 = a.m12;
}

// The value path is calco's, operation for operation; D carries dM/dζ by the
// product rule, formed from A and D of before each update.
void Monodromy::deriva(Cplx zeta, Cplx& fz, Cplx& m12, Cplx& fz_d, Cplx& m12_d) {
  const CellFrame frame = make_frame(zeta, delta_, iunit_);
  Matrix2 a{{1.0, 0.0}, {}, {}, {1.0, 0.0}};
  Matrix2 d{};
  for (const Cell& cell : cells_) {
    const CellTrig trig = cell_trig(frame, cell.uv);
    const Matrix2 t = cell_matrix(frame, trig, cell.u, cell.v);
    const Matrix2 td = cell_derivative(frame, trig, cell.u, cell.v);
    d = product_rule(td, a, t, d);
    a = left_multiply(t, a);
  }
  const Cplx disc = scale(0.5, add(a.m11, a.m22));
  spines_.delta = disc;
  fz = square_minus_one(disc);
  const Cplx disc_d = scale(0.5, add(d.m11, d.m22));
  const Cplx two_disc{disc.re + disc.re, disc.im + disc.im};
  fz_d = mul(two_disc, disc_d);
  m12 = a.m12;
  m12_d = d.m12;
}

}  // namespace quornavel
