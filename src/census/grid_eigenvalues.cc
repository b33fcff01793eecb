#include "census/grid_eigenvalues.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "textio/input_file.h"
#include "textio/io_error.h"

namespace quornavel::census {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view columns(std::string_view record, std::size_t first, std::size_t last) {
  if (record.size() < first) return {};
  return record.substr(first - 1, last - first + 1);
}

// A field of an E18.10 layout: "-0.1234567890E+01", an exponent of three
// digits without its letter ("0.1234567890-100"), or NaN and ±Infinity.
std::optional<double> parse_real(std::string_view field) {
  field = trimmed(field);
  if (field == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (field == "Infinity") return std::numeric_limits<double>::infinity();
  if (field == "-Infinity") return -std::numeric_limits<double>::infinity();
  std::string text(field);
  const std::size_t sign = text.find_last_of("+-");
  if (sign != std::string::npos && sign > 0 && text.find_first_of("eEdD") == std::string::npos) {
    text.insert(sign, "E");
  }
  for (char& c : text) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<int> parse_int(std::string_view field) {
  field = trimmed(field);
  int value = 0;
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<GridEigenvalue>> read_grid_eigenvalues(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir / kZerosFile, ec)) return std::nullopt;
  textio::InputFile file(dir, kZerosFile);
  // A count of 100000 or more fills its five columns with asterisks.
  const std::string_view head = columns(file.next_record("the number of eigenvalues"), 1, 5);
  const std::optional<int> count = parse_int(head);
  if (!count && trimmed(head) != "*****") file.fail("the number of eigenvalues is not an integer");
  if (count && *count < 0) file.fail("the number of eigenvalues is negative");
  std::vector<GridEigenvalue> values;
  for (;;) {
    std::string_view record;
    try {
      record = file.next_record("an eigenvalue");
    } catch (const IoError&) {
      // The end of the file: every record has been read.
      break;
    }
    if (trimmed(record).empty()) continue;
    const std::optional<double> re = parse_real(columns(record, 6, 23));
    const std::optional<double> im = parse_real(columns(record, 24, 41));
    if (!re || !im) file.fail("not an eigenvalue record (Re zeta in columns 6-23, Im in 24-41)");
    const std::optional<int> index = parse_int(columns(record, 1, 5));
    values.push_back({index.value_or(static_cast<int>(values.size()) + 1), {*re, *im}});
  }
  if (count && static_cast<std::size_t>(*count) != values.size()) {
    throw IoError(std::string(kZerosFile) + ": holds " + std::to_string(values.size()) +
                  " eigenvalue records, its first line says " + std::to_string(*count));
  }
  return values;
}

}  // namespace quornavel::census
