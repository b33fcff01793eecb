// Reading values from input records: fixed-column fields, free-form values
// and the one-character read.
#ifndef QUORNAVEL_TEXTIO_READS_H_
#define QUORNAVEL_TEXTIO_READS_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>

#include "textio/input_file.h"
#include "textio/layout.h"

namespace quornavel::textio {

// Parsers of one field's text, after blanks have no meaning.  nullopt when the
// text is not a number of the kind; `out_of_range` is set for a real whose
// magnitude exceeds binary64.
std::optional<double> parse_fixed_real(std::string_view field, int implied_digits,
                                       bool& out_of_range);
std::optional<std::int32_t> parse_integer(std::string_view text);
std::optional<double> parse_free_real(std::string_view text, bool& out_of_range);

// One-field layouts "(E15.10)" and "(I5)": the value is taken from the
// leading columns of the next record; the rest of the record is ignored,
// except that a number running on past the last column without a blank
// between is an IoError naming the columns.
double read_fixed_real(InputFile& file, const Layout& layout, std::string_view what);
std::int32_t read_fixed_integer(InputFile& file, const Layout& layout, std::string_view what);

// "(1a)": consumes one whole record and returns its first character (a blank
// when the record is empty).
char read_character(InputFile& file, const Layout& layout, std::string_view what);

// Free-form input into the destinations in order, starting at the next
// record and continuing on later records as needed.  A slash ends the read,
// an empty value leaves its destination as it is, r*c stands for r copies.
using FreeTarget = std::variant<std::int32_t*, double*>;
void read_free(InputFile& file, std::initializer_list<FreeTarget> targets, std::string_view what);

}  // namespace quornavel::textio

#endif  // QUORNAVEL_TEXTIO_READS_H_
