#include "textio/reads.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quornavel::textio {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string without_blanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!is_blank(c)) out.push_back(c);
  }
  return out;
}

// A short, printable rendering of offending input for a message.
std::string quoted_excerpt(std::string_view text) {
  std::string out = "'";
  std::size_t shown = 0;
  for (char c : text) {
    if (shown == 40) {
      out += "...";
      break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      out.push_back(c);
    } else {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 15]);
    }
    ++shown;
  }
  return out + "'";
}

// Converts sign · digits · 10^exponent, correctly rounded.
double decimal_value(bool negative, const std::string& digits, long long exponent,
                     bool& out_of_range) {
  std::string text = negative ? "-" : "";
  text += digits.empty() ? "0" : digits;
  text += 'e';
  text += std::to_string(exponent);
  errno = 0;
  const double value = std::strtod(text.c_str(), nullptr);
  out_of_range = std::isinf(value);
  return value;
}

// Reads an optionally signed digit string starting at `pos`; saturates far
// beyond any exponent that can matter.
bool signed_digits(std::string_view text, std::size_t& pos, long long& value) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    if (value < 1000000000LL) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (negative) value = -value;
  return pos > start;
}

// Mantissa: [sign] digits [. digits]; returns the digits without the point
// and how many of them follow the point (-1 when there is no point).
bool mantissa(std::string_view text, std::size_t& pos, bool& negative, std::string& digits,
              int& after_point) {
  negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  after_point = -1;
  bool any_digit = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (is_digit(c)) {
      digits.push_back(c);
      if (after_point >= 0) ++after_point;
      any_digit = true;
    } else if (c == '.' && after_point < 0) {
      after_point = 0;
    } else {
      break;
    }
    ++pos;
  }
  return any_digit;
}

// A real written as [sign] digits [. digits] [exponent].  The exponent is a
// letter E or D (either case) and an optionally signed integer, or, where
// `sign_starts_exponent`, also a sign and digits alone.  Without a decimal
// point the last `implied_digits` digits are the fraction.
std::optional<double> parse_real(std::string_view text, int implied_digits,
                                 bool sign_starts_exponent, bool& out_of_range) {
  out_of_range = false;
  std::size_t pos = 0;
  bool negative = false;
  std::string digits;
  int after_point = -1;
  if (!mantissa(text, pos, negative, digits, after_point)) return std::nullopt;
  long long exponent = 0;
  if (pos < text.size()) {
    const char c = text[pos];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++pos;
    } else if (!(sign_starts_exponent && (c == '+' || c == '-'))) {
      return std::nullopt;
    }
    if (!signed_digits(text, pos, exponent)) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  const int fraction = after_point >= 0 ? after_point : implied_digits;
  return decimal_value(negative, digits, exponent - fraction, out_of_range);
}

}  // namespace

std::optional<double> parse_fixed_real(std::string_view field, int implied_digits,
                                       bool& out_of_range) {
  out_of_range = false;
  const std::string text = without_blanks(field);
  if (text.empty()) return 0.0;
  return parse_real(text, implied_digits, true, out_of_range);
}

std::optional<std::int32_t> parse_integer(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos == text.size()) return std::nullopt;
  long long value = 0;
  for (; pos < text.size(); ++pos) {
    if (!is_digit(text[pos])) return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<double> parse_free_real(std::string_view text, bool& out_of_range) {
  return parse_real(text, 0, false, out_of_range);
}

namespace {

const Descriptor& single_field(const Layout& layout) {
  const Descriptor* field = nullptr;
  for (const Descriptor& d : layout.descriptors()) {
    if (d.consumes_value()) {
      if (field != nullptr) throw std::logic_error("input layout with more than one field");
      field = &d;
    }
  }
  if (field == nullptr) throw std::logic_error("input layout without a field");
  return *field;
}

std::string_view leading_columns(std::string_view record, int width) {
  return record.substr(0, std::min(record.size(), static_cast<std::size_t>(width)));
}

std::string columns_text(int width) { return "columns 1-" + std::to_string(width); }

// Characters that may continue a number: digits, the point, signs, exponent letters.
bool is_number_character(char c) {
  return is_digit(c) || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e' || c == 'D' ||
         c == 'd';
}

// A number whose characters run on past the last column of its field, with
// no blank between, would be cut without a word ('1.0000000000E-10' read as
// 0.1, '  3000' as 300): it stops the run instead.  A value that ends inside
// its field and is followed by a comment reads as before.
void check_field_end(InputFile& file, std::string_view record, int width, const char* kind,
                     std::string_view what) {
  const std::size_t w = static_cast<std::size_t>(width);
  if (record.size() <= w || !is_number_character(record[w - 1]) ||
      !is_number_character(record[w])) {
    return;
  }
  std::size_t start = w - 1;
  while (start > 0 && !is_blank(record[start - 1])) --start;
  std::size_t end = w;
  while (end < record.size() && !is_blank(record[end])) ++end;
  file.fail("the number " + quoted_excerpt(record.substr(start, end - start)) + " (" +
            std::string(what) + ") runs on past column " + std::to_string(width) + "; " + kind +
            " must end within " + columns_text(width));
}

}  // namespace

double read_fixed_real(InputFile& file, const Layout& layout, std::string_view what) {
  const Descriptor& d = single_field(layout);
  const std::string_view record = file.next_record(what);
  check_field_end(file, record, d.width, "a real", what);
  const std::string_view field = leading_columns(record, d.width);
  bool out_of_range = false;
  const std::optional<double> value = parse_fixed_real(field, d.digits, out_of_range);
  if (!value) {
    file.fail("expected a real number (" + std::string(what) + ") in " + columns_text(d.width) +
              ", found " + quoted_excerpt(field));
  }
  if (out_of_range) {
    file.fail("the real number " + quoted_excerpt(field) + " (" + std::string(what) +
              ") is out of the range of double precision");
  }
  return *value;
}

std::int32_t read_fixed_integer(InputFile& file, const Layout& layout, std::string_view what) {
  const Descriptor& d = single_field(layout);
  const std::string_view record = file.next_record(what);
  check_field_end(file, record, d.width, "an integer", what);
  const std::string_view field = leading_columns(record, d.width);
  const std::string text = without_blanks(field);
  if (text.empty()) return 0;
  const std::optional<std::int32_t> value = parse_integer(text);
  if (!value) {
    file.fail("expected an integer (" + std::string(what) + ") in " + columns_text(d.width) +
              ", found " + quoted_excerpt(field));
  }
  return *value;
}

char read_character(InputFile& file, const Layout& layout, std::string_view what) {
  single_field(layout);
  const std::string_view record = file.next_record(what);
  return record.empty() ? ' ' : record.front();
}

namespace {

// The items of free-form input: values, empty values and the slash.
class FreeScanner {
 public:
  FreeScanner(InputFile& file, std::string_view what) : file_(file), what_(what) {
    record_ = file_.next_record(what_);
  }

  enum class Kind { kValue, kNull, kSlash };
  struct Item {
    Kind kind;
    std::string_view text;
  };

  Item next() {
    if (repeat_left_ > 0) {
      --repeat_left_;
      return repeated_;
    }
    while (true) {
      while (pos_ < record_.size() && is_blank(record_[pos_])) ++pos_;
      if (pos_ == record_.size()) {
        // The end of a record separates values; the read goes on to the next.
        record_ = file_.next_record(what_);
        pos_ = 0;
        continue;
      }
      const char c = record_[pos_];
      if (c == '/') return {Kind::kSlash, {}};
      if (c == ',') {
        ++pos_;
        if (after_separator_) return {Kind::kNull, {}};
        after_separator_ = true;
        continue;
      }
      const std::size_t start = pos_;
      while (pos_ < record_.size() && !is_blank(record_[pos_]) && record_[pos_] != ',' &&
             record_[pos_] != '/') {
        ++pos_;
      }
      const std::string_view token = record_.substr(start, pos_ - start);
      after_separator_ = false;
      // A value is followed by blanks and at most one comma: that comma
      // belongs to it and does not start an empty value.
      skip_one_comma();
      return expand(token);
    }
  }

 private:
  void skip_one_comma() {
    std::size_t p = pos_;
    while (p < record_.size() && is_blank(record_[p])) ++p;
    if (p < record_.size() && record_[p] == ',')
      pos_ = p + 1;
    else
      return;
    after_separator_ = true;
  }

  Item expand(std::string_view token) {
    const std::size_t star = token.find('*');
    if (star == std::string_view::npos) return {Kind::kValue, token};
    const std::optional<std::int32_t> count = parse_integer(token.substr(0, star));
    if (!count || *count < 1 ||
        token.substr(0, star).find_first_of("+-") != std::string_view::npos) {
      file_.fail("bad repeat count in " + quoted_excerpt(token) + " (" + std::string(what_) + ")");
    }
    const std::string_view value = token.substr(star + 1);
    repeated_ = value.empty() ? Item{Kind::kNull, {}} : Item{Kind::kValue, value};
    repeat_left_ = *count - 1;
    return repeated_;
  }

  InputFile& file_;
  std::string_view what_;
  std::string_view record_;
  std::size_t pos_ = 0;
  bool after_separator_ = true;
  Item repeated_{Kind::kNull, {}};
  int repeat_left_ = 0;
};

}  // namespace

void read_free(InputFile& file, std::initializer_list<FreeTarget> targets, std::string_view what) {
  FreeScanner scanner(file, what);
  for (const FreeTarget& target : targets) {
    const FreeScanner::Item item = scanner.next();
    if (item.kind == FreeScanner::Kind::kSlash) return;
    if (item.kind == FreeScanner::Kind::kNull) continue;
    if (auto* const* integer = std::get_if<std::int32_t*>(&target)) {
      const std::optional<std::int32_t> value = parse_integer(item.text);
      if (!value) {
        file.fail("expected an integer (" + std::string(what) + "), found " +
                  quoted_excerpt(item.text));
      }
      **integer = *value;
    } else {
      bool out_of_range = false;
      const std::optional<double> value = parse_free_real(item.text, out_of_range);
      if (!value) {
        file.fail("expected a real number (" + std::string(what) + "), found " +
                  quoted_excerpt(item.text));
      }
      if (out_of_range) {
        file.fail("the real number " + quoted_excerpt(item.text) + " (" + std::string(what) +
                  ") is out of the range of double precision");
      }
      *std::get<double*>(target) = *value;
    }
  }
}

}  // namespace quornavel::textio
