#include "grid/grid_work.h"

#include <algorithm>

#include "core/lanes/monodromy_lanes.h"
#include "model/node.h"

namespace quornavel {
namespace {

// Nodes per piece: enough cells that taking a piece costs little beside
// evaluating it, few enough that all workers stay busy to the end, and a
// whole number of vectors of nodes for the lane kernel.
std::int32_t nodes_per_piece(std::int32_t npts, std::int32_t nx) {
  constexpr std::int64_t kCellsPerPiece = 1 << 16;
  constexpr std::int64_t kLanes = lanes::kMaxLanes;
  const std::int64_t cells_per_node = npts > 1 ? npts : 1;
  const std::int64_t nodes = (kCellsPerPiece + cells_per_node - 1) / cells_per_node;
  const std::int64_t whole = (nodes + kLanes - 1) / kLanes * kLanes;
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(whole, nx)));
}

}  // namespace

KernelKind grid_kernel(const SharedRecords& shared) {
  // nx·ny grid nodes and nx points of the real-axis line, npts cells each.
  const double nx = std::max(0, shared.disc.nx);
  const double ny = std::max(0, shared.disc.ny);
  return kernel_for((nx * ny + nx) * std::max(0, shared.segnale.npts));
}

GridWork::GridWork(const SharedRecords& shared, int workers, KernelKind kernel)
    : shared_(shared),
      per_piece_(nodes_per_piece(shared.segnale.npts, shared.disc.nx)),
      evaluators_(signal_view(shared.segnale), shared.costanti.iunit, workers, kernel),
      spines_(static_cast<std::size_t>(evaluators_.count())),
      pieces_(static_cast<std::size_t>(evaluators_.count())) {
  for (Piece& piece : pieces_) {
    piece.zeta.resize(static_cast<std::size_t>(per_piece_));
    piece.results.resize(static_cast<std::size_t>(per_piece_));
  }
}

std::span<const CalcoResult> GridWork::evaluate(int worker, std::size_t count) {
  Piece& piece = pieces_[static_cast<std::size_t>(worker)];
  const std::span<CalcoResult> results(piece.results.data(), count);
  evaluators_.core(worker).calco_all(std::span<const Cplx>(piece.zeta.data(), count), results);
  return results;
}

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
  if (last < first) return;  // a row without nodes
  std::vector<Cplx>& zeta = pieces_[static_cast<std::size_t>(worker)].zeta;
  for (std::int32_t k1 = first; k1 <= last; ++k1) {
    zeta[static_cast<std::size_t>(k1 - first)] = node_zeta(disc, shared_.costanti.iunit, k1, k2);
  }
  const std::span<const CalcoResult> results =
      evaluate(worker, static_cast<std::size_t>(last - first + 1));
  Spines& spines = spines_[static_cast<std::size_t>(worker)];
  for (std::int32_t k1 = first; k1 <= last; ++k1) {
    spines.delta = results[static_cast<std::size_t>(k1 - first)].delta;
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
  std::vector<Cplx>& zeta = pieces_[static_cast<std::size_t>(worker)].zeta;
  for (std::int32_t i = 0; i < size; ++i) {
    zeta[static_cast<std::size_t>(i)] = Cplx{node_x(disc, first + i), 0.0};
  }
  const std::span<const CalcoResult> results = evaluate(worker, static_cast<std::size_t>(size));
  for (std::int32_t i = 0; i < size; ++i) out[i] = results[static_cast<std::size_t>(i)].fz.re;
}

}  // namespace quornavel
