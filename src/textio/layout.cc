#include "textio/layout.h"

#include <cctype>
#include <stdexcept>

#include "textio/fields.h"

namespace quornavel::textio {
namespace {

[[noreturn]] void bad_layout(std::string_view source, std::string_view why) {
  throw std::invalid_argument("record layout " + std::string(source) + ": " + std::string(why));
}

// Blanks outside quoted text carry no meaning.
std::string strip_blanks(std::string_view source) {
  std::string out;
  char quote = 0;
  for (char c : source) {
    if (quote != 0) {
      out.push_back(c);
      if (c == quote) quote = 0;  // a doubled quote reopens at once below
    } else if (c == '\'' || c == '"') {
      quote = c;
      out.push_back(c);
    } else if (c != ' ' && c != '\t') {
      out.push_back(c);
    }
  }
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view source) : source_(source), text_(strip_blanks(source)) {}

  std::vector<Descriptor> parse() {
    if (text_.size() < 2 || text_.front() != '(' || text_.back() != ')') {
      bad_layout(source_, "not enclosed in parentheses");
    }
    pos_ = 1;
    const std::size_t end = text_.size() - 1;
    std::vector<Descriptor> out;
    while (pos_ < end) {
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
      } else if (c == '\'' || c == '"') {
        out.push_back(quoted());
      } else if (c == '/') {
        ++pos_;
        Descriptor slash;
        slash.edit = Edit::kSlash;
        out.push_back(slash);
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        const int count = number();
        out.push_back(after_count(count));
      } else {
        out.push_back(after_count(1));
      }
    }
    return out;
  }

 private:
  Descriptor quoted() {
    const char quote = text_[pos_++];
    Descriptor d;
    d.edit = Edit::kText;
    while (true) {
      if (pos_ >= text_.size() - 1) bad_layout(source_, "unterminated quoted text");
      const char c = text_[pos_++];
      if (c == quote) {
        if (text_[pos_] == quote) {
          d.text.push_back(quote);
          ++pos_;
          continue;
        }
        return d;
      }
      d.text.push_back(c);
    }
  }

  int number() {
    if (!std::isdigit(static_cast<unsigned char>(text_[pos_])))
      bad_layout(source_, "digit expected");
    int value = 0;
    while (std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_++] - '0');
      if (value > 100000) bad_layout(source_, "number too large");
    }
    return value;
  }

  Descriptor after_count(int count) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_++])));
    Descriptor d;
    d.repeat = count;
    switch (letter) {
      case 'X':
        d.edit = Edit::kBlanks;
        d.width = count;
        d.repeat = 1;
        return d;
      case '/':
        d.edit = Edit::kSlash;
        return d;
      case 'A':
        d.edit = Edit::kCharacter;
        return d;
      case 'I':
        d.edit = Edit::kInteger;
        d.width = number();
        return d;
      case 'F':
      case 'E':
      case 'D':
      case 'G':
        d.edit = letter == 'F'   ? Edit::kFixed
                 : letter == 'E' ? Edit::kExponent
                 : letter == 'D' ? Edit::kDExponent
                                 : Edit::kGeneral;
        d.width = number();
        if (text_[pos_] != '.') bad_layout(source_, "'.' expected after the width");
        ++pos_;
        d.digits = number();
        if (d.edit != Edit::kFixed && d.digits < 1) bad_layout(source_, "no significant digits");
        return d;
      default:
        bad_layout(source_, "unsupported descriptor");
    }
  }

  std::string_view source_;
  std::string text_;
  std::size_t pos_ = 0;
};

class ValueSource {
 public:
  virtual ~ValueSource() = default;
  virtual std::size_t size() const = 0;
  virtual void render(const Descriptor& d, std::size_t index, std::string& out) const = 0;
};

void render_real(const Descriptor& d, double value, std::string& out) {
  switch (d.edit) {
    case Edit::kFixed:
      render_fixed(out, d.width, d.digits, value);
      return;
    case Edit::kExponent:
      render_exponent(out, d.width, d.digits, value, 'E');
      return;
    case Edit::kDExponent:
      render_exponent(out, d.width, d.digits, value, 'D');
      return;
    case Edit::kGeneral:
      render_general(out, d.width, d.digits, value);
      return;
    default:
      throw std::logic_error("a real value meets a non-real descriptor");
  }
}

class FieldValues final : public ValueSource {
 public:
  explicit FieldValues(std::span<const FieldValue> values) : values_(values) {}
  std::size_t size() const override { return values_.size(); }
  void render(const Descriptor& d, std::size_t index, std::string& out) const override {
    const FieldValue& v = values_[index];
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
      if (d.edit != Edit::kInteger)
        throw std::logic_error("an integer meets a non-integer descriptor");
      render_integer(out, d.width, *i);
    } else {
      render_real(d, std::get<double>(v), out);
    }
  }

 private:
  std::span<const FieldValue> values_;
};

class RealValues final : public ValueSource {
 public:
  explicit RealValues(std::span<const double> values) : values_(values) {}
  std::size_t size() const override { return values_.size(); }
  void render(const Descriptor& d, std::size_t index, std::string& out) const override {
    render_real(d, values_[index], out);
  }

 private:
  std::span<const double> values_;
};

bool has_data_descriptor(const Layout& layout) {
  for (const Descriptor& d : layout.descriptors()) {
    if (d.consumes_value()) return true;
  }
  return false;
}

std::string apply(const Layout& layout, const ValueSource& values) {
  std::string out;
  std::string record;
  const std::size_t count = values.size();
  std::size_t next = 0;
  auto end_record = [&] {
    out += record;
    out.push_back('\n');
    record.clear();
  };
  while (true) {
    for (const Descriptor& d : layout.descriptors()) {
      switch (d.edit) {
        case Edit::kText:
          record += d.text;
          break;
        case Edit::kBlanks:
          record.append(static_cast<std::size_t>(d.width), ' ');
          break;
        case Edit::kSlash:
          for (int r = 0; r < d.repeat; ++r) end_record();
          break;
        default:
          for (int r = 0; r < d.repeat; ++r) {
            // Out of values: the record ends at the next data descriptor.
            if (next == count) {
              end_record();
              return out;
            }
            values.render(d, next++, record);
          }
      }
    }
    // Closing parenthesis: stop when the values are used up, otherwise
    // revert to the start of the layout in a new record.
    if (next == count) break;
    if (!has_data_descriptor(layout)) {
      throw std::logic_error("values remain for a layout without data descriptors");
    }
    end_record();
  }
  end_record();
  return out;
}

}  // namespace

Layout::Layout(std::string_view source) : source_(source), descriptors_(Parser(source).parse()) {}

std::string format(const Layout& layout, std::span<const FieldValue> values) {
  return apply(layout, FieldValues(values));
}

std::string format(const Layout& layout, std::initializer_list<FieldValue> values) {
  return apply(layout, FieldValues(std::span<const FieldValue>(values.begin(), values.size())));
}

std::string format_reals(const Layout& layout, std::span<const double> values) {
  return apply(layout, RealValues(values));
}

}  // namespace quornavel::textio
