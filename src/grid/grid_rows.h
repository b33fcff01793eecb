// The body of a grid file: for each K1 = 1..nx one row holding the values at
// K2 = 1..ny in the layout "(401d16.8)", so that a row of more than 401
// values continues on further records.
#ifndef QUORNAVEL_GRID_GRID_ROWS_H_
#define QUORNAVEL_GRID_GRID_ROWS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "parallel/workers.h"
#include "terminal/progress.h"
#include "textio/layout.h"
#include "textio/sink.h"

namespace quornavel {

inline const textio::Layout& grid_row_layout() {
  static const textio::Layout layout("(401d16.8)");
  return layout;
}

// Rows handed between threads together: about 16 items per worker, each of
// at most 16384 values (256 KiB of text), so that the hand-over is rare beside
// the rendering and the rows in flight stay small.
inline std::size_t rows_per_item(int workers, std::int32_t nx, std::int32_t ny) {
  const std::size_t rows = static_cast<std::size_t>(nx > 0 ? nx : 0);
  const std::size_t per_row = static_cast<std::size_t>(ny > 1 ? ny : 1);
  const std::size_t balanced = rows / (16 * static_cast<std::size_t>(workers > 0 ? workers : 1));
  return std::max<std::size_t>(1, std::min(balanced, std::size_t{16384} / per_row));
}

// value(k1, k2) gives the real written for node (K1, K2).  Rows are rendered
// by `workers` threads and written in order; `progress` advances by the rows
// written.
template <typename Value>
void write_grid_rows(textio::RecordSink& file, int workers, std::int32_t nx, std::int32_t ny,
                     Progress& progress, const Value& value) {
  const std::size_t length = static_cast<std::size_t>(ny > 0 ? ny : 0);
  const std::size_t rows = static_cast<std::size_t>(nx > 0 ? nx : 0);
  const std::size_t per_item = rows_per_item(workers, nx, ny);
  std::size_t written = 0;
  write_rows_in_order(
      workers, rows,
      [&](std::size_t row, std::string& text) {
        // Scratch of this worker, reused for its rows.
        thread_local std::vector<double> values;
        values.resize(length);
        const std::int32_t k1 = static_cast<std::int32_t>(row) + 1;
        for (std::int32_t k2 = 1; k2 <= ny; ++k2) {
          values[static_cast<std::size_t>(k2 - 1)] = value(k1, k2);
        }
        text += textio::format_reals(grid_row_layout(), values);
      },
      [&](const std::string& text) {
        file.put(text);
        const std::size_t now = std::min(rows, written + per_item);
        progress.advance(static_cast<std::int64_t>(now - written));
        written = now;
      },
      per_item);
}

}  // namespace quornavel

#endif  // QUORNAVEL_GRID_GRID_ROWS_H_
