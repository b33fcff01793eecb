#include "spines/spine_scan.h"

#include <algorithm>
#include <cstddef>

#include "grid/grid_rows.h"
#include "parallel/workers.h"

namespace quornavel {
namespace {

// Im Δ changes sign between the node and its `neighbour` while the node's own
// Re Δ lies in [−1, 1]; any comparison with a NaN fails.  The compression
// keeps [−1, 1] as it is and maps everything else outside it, so the test of
// the compressed Re Δ is the test of Re Δ itself, made first because it
// fails at most nodes.
bool is_candidate(const ComplexGrid& delta, std::int32_t k1, std::int32_t k2, std::int32_t nk1,
                  std::int32_t nk2) {
  const double re = delta.at(k1, k2).re;
  if (!(re <= 1.0 && re >= -1.0)) return false;
  const double quotient = imag_compressed(delta, nk1, nk2) / imag_compressed(delta, k1, k2);
  return quotient < 0.0;
}

// One scan over the interior lines 2..lines−1 (outer index) and, in each,
// the interior positions 2..length−1 (inner index).  The workers test groups
// of lines; the progress record of each line and its candidates, in position
// order, are taken in line order.
template <typename Label, typename Test, typename Node>
void scan(int workers, std::int32_t lines, std::int32_t length, Label label,
          const std::function<void(std::int32_t label)>& line_scanned, Progress& progress,
          Test test, Node node, std::vector<GridNode>& candidates) {
  const std::size_t count = lines > 2 ? static_cast<std::size_t>(lines - 2) : 0;
  const std::size_t per_item = rows_per_item(workers, lines, length);
  const std::size_t items = (count + per_item - 1) / per_item;
  const std::size_t window = 4 * static_cast<std::size_t>(std::max(1, workers));
  std::vector<std::vector<GridNode>> found(window);
  auto first_line = [&](std::size_t item) {
    return static_cast<std::int32_t>(item * per_item) + 2;
  };
  auto end_line = [&](std::size_t item) {
    return static_cast<std::int32_t>(std::min(count, (item + 1) * per_item)) + 2;
  };
  run_in_order(
      workers, items,
      [&](int, std::size_t item) {
        std::vector<GridNode>& slot = found[item % window];
        slot.clear();
        for (std::int32_t line = first_line(item); line < end_line(item); ++line) {
          for (std::int32_t position = 2; position <= length - 1; ++position) {
            if (test(line, position)) slot.push_back(node(line, position));
          }
        }
      },
      [&](std::size_t item) {
        for (std::int32_t line = first_line(item); line < end_line(item); ++line) {
          line_scanned(label(line));
        }
        const std::vector<GridNode>& slot = found[item % window];
        candidates.insert(candidates.end(), slot.begin(), slot.end());
        progress.advance(end_line(item) - first_line(item));
      },
      window);
}

}  // namespace

std::vector<GridNode> spine_candidates(
    const ComplexGrid& delta, std::int32_t nx, std::int32_t ny, int workers, Progress& progress,
    const std::function<void(std::int32_t label)>& line_scanned) {
  std::vector<GridNode> candidates;
  scan(
      workers, ny, nx, [](std::int32_t line) { return line; }, line_scanned, progress,
      [&](std::int32_t k2, std::int32_t k1) { return is_candidate(delta, k1, k2, k1 - 1, k2); },
      [](std::int32_t k2, std::int32_t k1) {
        return GridNode{k1, k2};
      },
      candidates);
  const std::int32_t k2_stop = std::max(ny, 2);
  scan(
      workers, nx, ny, [k2_stop](std::int32_t) { return k2_stop; }, line_scanned, progress,
      [&](std::int32_t k1, std::int32_t k2) { return is_candidate(delta, k1, k2, k1, k2 - 1); },
      [](std::int32_t k1, std::int32_t k2) {
        return GridNode{k1, k2};
      },
      candidates);
  return candidates;
}

}  // namespace quornavel
