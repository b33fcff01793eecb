// The body of a grid file: for each K1 = 1..nx one row holding the values at
// K2 = 1..ny in the layout "(401d16.8)", so that a row of more than 401
// values continues on further records.
#ifndef QUORNAVEL_GRID_GRID_ROWS_H_
#define QUORNAVEL_GRID_GRID_ROWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "parallel/workers.h"
#include "textio/layout.h"
#include "textio/sink.h"

namespace quornavel {

inline const textio::Layout& grid_row_layout() {
  static const textio::Layout layout("(401d16.8)");
  return layout;
}

// value(k1, k2) gives the real written for node (K1, K2).  Rows are rendered
// by `workers` threads and written in order.
template <typename Value>
void write_grid_rows(textio::RecordSink& file, int workers, std::int32_t nx, std::int32_t ny,
                     const Value& value) {
  const std::size_t length = static_cast<std::size_t>(ny > 0 ? ny : 0);
  write_rows_in_order(
      workers, static_cast<std::size_t>(nx > 0 ? nx : 0),
      [&](std::size_t row, std::string& text) {
        // Scratch of this worker, reused for its rows.
        thread_local std::vector<double> values;
        values.resize(length);
        const std::int32_t k1 = static_cast<std::int32_t>(row) + 1;
        for (std::int32_t k2 = 1; k2 <= ny; ++k2) {
          values[static_cast<std::size_t>(k2 - 1)] = value(k1, k2);
        }
        text = textio::format_reals(grid_row_layout(), values);
      },
      [&](const std::string& text) { file.put(text); });
}

}  // namespace quornavel

#endif  // QUORNAVEL_GRID_GRID_ROWS_H_
