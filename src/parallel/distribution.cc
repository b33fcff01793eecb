#include "parallel/distribution.h"

#include "grid/grid_work.h"
#include "parallel/workers.h"
#include "spectrum/newton.h"

namespace quornavel {

void Distribution::inputs_read(const SharedRecords&) {}

void Distribution::grid_rows(GridWork& work, ComplexGrid& delta_grid,
                             const std::function<void(std::int32_t k2)>& row_done) {
  // Rows of fixed K2 shared out in pieces.
  const std::size_t parts = work.pieces_per_row();
  run_in_order(
      work.workers(), static_cast<std::size_t>(work.rows()) * parts,
      [&](int worker, std::size_t item) {
        const std::int32_t k2 = static_cast<std::int32_t>(item / parts) + 1;
        work.row_piece(worker, k2, item % parts, delta_grid.row(k2));
      },
      [&](std::size_t item) {
        if (item % parts == parts - 1) row_done(static_cast<std::int32_t>(item / parts) + 1);
      });
}

void Distribution::real_axis(GridWork& work, std::vector<double>& line) {
  run_in_order(
      work.workers(), work.line_pieces(),
      [&](int worker, std::size_t piece) {
        work.line_piece(worker, piece,
                        line.data() + static_cast<std::size_t>(work.line_piece_first(piece) - 1));
      },
      [](std::size_t) {});
}

void Distribution::refine_minima(Refinements& work, const std::vector<GridNode>& minima,
                                 std::vector<NewtonResult>& results,
                                 const std::function<void(std::size_t i)>& reported) {
  run_taken_in_order(
      work.workers(), minima.size(),
      [&](int worker, ItemFeed& feed) {
        work.refine_taken(worker, feed, minima,
                          [&](std::size_t i, const NewtonResult& r) { results[i] = r; });
      },
      reported);
}

void Distribution::run_ended(const std::string&) {}

void Distribution::run_interrupted(int) {}

Distribution& threads_only() {
  static Distribution distribution;
  return distribution;
}

}  // namespace quornavel
