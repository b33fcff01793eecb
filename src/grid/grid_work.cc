#include "grid/grid_work.h"

#include <algorithm>

#include "grid/node.h"

namespace quornavel {
namespace {

// Nodes per piece: enough cells that taking a piece costs little beside
// evaluating it, few enough that all workers stay busy to the end.
std::int32_t nodes_per_piece(std::int32_t npts, std::int32_t nx) {
  constexpr std::int64_t kCellsPerPiece = 1 << 16;
  const std::int64_t cells_per_node = npts > 1 ? npts : 1;
  const std::int64_t nodes = (kCellsPerPiece + cells_per_node - 1) / cells_per_node;
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(nodes, nx)));
}

}  // namespace

GridWork::GridWork(const SharedRecords& shared, int workers)
    : shared_(shared),
      per_piece_(nodes_per_piece(shared.segnale.npts, shared.disc.nx)),
      evaluators_(signal_view(shared.segnale), shared.costanti.iunit, workers),
      spines_(static_cast<std::size_t>(evaluators_.count())) {}

std::int32_t GridWork::rows() const { return std::max(0, shared_.disc.ny); }
std::int32_t GridWork::width() const { return std::max(0, shared_.disc.nx); }

std::size_t GridWork::pieces_per_row() const {
  const std::int32_t nx = width();
  return nx > 0 ? static_cast<std::size_t>((nx + per_piece_ - 1) / per_piece_) : 1;
}

void GridWork::row_piece(int worker, std::int32_t k2, std::size_t piece, Cplx* row) {
  const Disc& disc = shared_.disc;
  const std::int32_t first = static_cast<std::int32_t>(piece) * per_piece_ + 1;
  const std::int32_t last = std::min(disc.nx, first + per_piece_ - 1);
  Monodromy& core = evaluators_.core(worker);
  Spines& spines = spines_[static_cast<std::size_t>(worker)];
  for (std::int32_t k1 = first; k1 <= last; ++k1) {
    spines.delta = core.calco(node_zeta(disc, shared_.costanti.iunit, k1, k2)).delta;
    row[k1 - 1] = spines.delta;
  }
}

std::size_t GridWork::line_pieces() const {
  const std::size_t nx = static_cast<std::size_t>(width());
  const std::size_t per = static_cast<std::size_t>(per_piece_);
  return (nx + per - 1) / per;
}

std::int32_t GridWork::line_piece_first(std::size_t piece) const {
  return static_cast<std::int32_t>(piece) * per_piece_ + 1;
}

std::int32_t GridWork::line_piece_size(std::size_t piece) const {
  const std::int32_t first = line_piece_first(piece);
  return std::min(width(), first + per_piece_ - 1) - first + 1;
}

void GridWork::line_piece(int worker, std::size_t piece, double* out) {
  const Disc& disc = shared_.disc;
  const std::int32_t first = line_piece_first(piece);
  const std::int32_t size = line_piece_size(piece);
  Monodromy& core = evaluators_.core(worker);
  for (std::int32_t i = 0; i < size; ++i) {
    out[i] = core.calco(Cplx{node_x(disc, first + i), 0.0}).fz.re;
  }
}

}  // namespace quornavel
