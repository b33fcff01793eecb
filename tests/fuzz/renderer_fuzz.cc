// Fuzz target: the record renderer.  The input picks one of the layouts the
// program writes with (or a free-form record) and a run of values; the
// records made of them must be the fields rendered one by one, joined as the
// layout says, and every field must be a correct rendering of its value:
// exactly its width, asterisks only when the value cannot fit and never mixed
// with digits, the sign of the value, and a number within half a unit of its
// last digit (free-form reals: the value itself).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "textio/fields.h"
#include "textio/free_form.h"
#include "textio/layout.h"

namespace {

using quornavel::textio::Descriptor;
using quornavel::textio::Edit;
using quornavel::textio::FieldValue;
using quornavel::textio::FreeComplex;
using quornavel::textio::FreeItem;
using quornavel::textio::Layout;

[[noreturn]] void finding(const std::string& what, std::string_view text = {}) {
  const int shown = static_cast<int>(std::min<std::size_t>(text.size(), 300));
  std::fprintf(stderr, "FINDING: %s: '%.*s'%s\n", what.c_str(), shown, text.data(),
               text.size() > 300 ? "..." : "");
  std::abort();
}

// Every layout the program writes records with.
const char* const kLayouts[] = {
    "(//' Number of points : ',I6/                               "
    "' Lambda : ',F10.5/                                               "
    "' Sign of nonlinear term in NLS : ',F10.5/                        "
    "' Grid dimensions : ',I5,I5/                                      "
    "' Real axis limits: ',F10.5,' to ',F10.5/                         "
    "' Imaginary axis limits: ',F10.5,' to ',F10.5/                    "
    "' Delta step intervals : ',F10.5,'  ',F10.5/                      "
    "' Maximum number of loops for zero search : ',I7/                 "
    "' Numerical zero : ',E10.2/                                       "
    "' Ma and Ablowitz (1) or ZEP (0) : ',i5/,                         "
    "' Carrier frequency - Hz:',f10.5//)",
    "('Compute Main Spectrum Grid: Integer value of Imag(Lambda) is',i5,' of',i5)",
    "(I5)",
    "(401d16.8)",
    "(/' Number of minima found in grid =',I5//                  "
    "' Real Part          Imaginary Part         Modulus'/)",
    "(F10.5,10X,F10.5,10X,F10.5)",
    "(//' Searching for Main Spectrum eigenvalues with Newton  iteration'//)",
    "(' Searching for minimum number',I5)",
    "(i3,2x,i4,2x,2g13.6,2x,2g13.6,2x,g13.6)",
    "(i5,4e18.10)",
    "(i5,2e18.10)",
    "(2e18.10)",
    "(/' Number of Spine minima found in grid =',I5//            "
    "' Real Part          Imaginary Part         Imag(Main)'/)",
    "(2E16.10)",
};
constexpr int kLayoutCount = static_cast<int>(std::size(kLayouts));

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all = [] {
    std::vector<Layout> v;
    for (const char* source : kLayouts) v.emplace_back(source);
    return v;
  }();
  return all;
}

// ---------------------------------------------------------------------------
// Values: raw bit patterns reach every exponent; decimals nudged by a few
// units in the last place sit on the rounding and width boundaries; the
// special values are the usual suspects.

double special(int k) {
  static const double table[] = {0.0,
                                 -0.0,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::denorm_min(),
                                 DBL_MIN,
                                 DBL_MAX,
                                 -DBL_MAX,
                                 0.5,
                                 0.1,
                                 0.09999995,
                                 9.9999995,
                                 99999.999995,
                                 999999.5,
                                 1e17,
                                 1e-100,
                                 1e100,
                                 -1e-5};
  return table[static_cast<std::size_t>(k) % std::size(table)];
}

double fuzz_double(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    case 1: {
      const auto mantissa = in.ConsumeIntegralInRange<unsigned long long>(0, 99999999999999999ULL);
      const int exponent = in.ConsumeIntegralInRange<int>(-340, 310);
      char text[64];
      std::snprintf(text, sizeof text, "%llue%d", mantissa, exponent);
      double x = std::strtod(text, nullptr);
      const int nudge = in.ConsumeIntegralInRange<int>(-3, 3);
      for (int i = 0; i < std::abs(nudge); ++i) {
        x = std::nextafter(x, nudge < 0 ? -HUGE_VAL : HUGE_VAL);
      }
      return in.ConsumeBool() ? -x : x;
    }
    default:
      return special(in.ConsumeIntegral<std::uint8_t>());
  }
}

std::int32_t fuzz_integer(FuzzedDataProvider& in) {
  // Mostly counts of the sizes the program writes; sometimes anything.
  if (in.ConsumeBool()) return in.ConsumeIntegral<std::int32_t>();
  return in.ConsumeIntegralInRange<std::int32_t>(-99999, 999999);
}

// ---------------------------------------------------------------------------
// Field checks, independent of how the renderer works.

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

long double parse(std::string_view text) {
  return std::strtold(std::string(text).c_str(), nullptr);
}

// Whether the decimal `n` (as parse() read it) lies within half a unit of
// `unit` of v.  A tie rounded either way is exactly half a unit off, and
// parse() itself rounds n to long double: the slack is that rounding, a few
// units in the last place of n.
bool within_half_a_unit(long double n, double v, long double unit) {
  const long double error = std::fabs(n - static_cast<long double>(v));
  return error <= 0.5L * unit + 4.0L * LDBL_EPSILON * std::fabs(n);
}

// Columns the shortest rendering needs; more than the width means asterisks.
std::size_t needed(const Descriptor& d, const FieldValue& value) {
  if (const auto* i = std::get_if<std::int32_t>(&value)) return std::to_string(*i).size();
  const double v = std::get<double>(value);
  const std::size_t sign = std::signbit(v) ? 1 : 0;
  if (std::isnan(v)) return 3;
  if (std::isinf(v)) return 3 + sign;
  switch (d.edit) {
    case Edit::kFixed: {
      char text[512];
      std::snprintf(text, sizeof text, "%.*f", d.digits, std::fabs(v));
      const std::string_view s(text);
      const std::size_t before = s.find('.') == std::string_view::npos ? s.size() : s.find('.');
      const std::size_t integer_digits = s.substr(0, before) == "0" ? 0 : before;
      return sign + integer_digits + 1 + static_cast<std::size_t>(d.digits);
    }
    case Edit::kGeneral:
      return 0;  // G13.6 fits any finite value
    default:
      return sign + 1 + static_cast<std::size_t>(d.digits) + 4;
  }
}

void check_nonfinite(int w, double v, std::string_view field) {
  std::string_view text;
  if (std::isnan(v)) {
    text = "NaN";
  } else if (v > 0) {
    text = w >= 8 ? "Infinity" : "Inf";
  } else {
    text = w >= 9 ? "-Infinity" : "-Inf";
  }
  if (trim_left(field) != text) finding("non-finite value rendered wrongly", field);
}

// Fw.d body (blanks stripped): [-][digits].digits{d}, within half a unit of
// its last digit of v.  Returns the digits before the point.
std::size_t check_fixed(int w, int d, double v, std::string_view body, std::string_view field) {
  const bool negative = !body.empty() && body.front() == '-';
  if (negative != std::signbit(v)) finding("sign does not match the value", field);
  std::string_view digits = negative ? body.substr(1) : body;
  const std::size_t point = digits.find('.');
  if (point == std::string_view::npos) finding("fixed field without a point", field);
  const std::string_view before = digits.substr(0, point);
  const std::string_view after = digits.substr(point + 1);
  if (!all_digits(before) || !all_digits(after) || static_cast<int>(after.size()) != d) {
    finding("malformed fixed field", field);
  }
  // A 0 before the point is left out only when the field has no room for it.
  if (before.empty() && static_cast<int>(body.size()) + 1 <= w) {
    finding("0 before the point left out of a field with room for it", field);
  }
  if (before.size() > 1 && before.front() == '0') finding("leading zero", field);
  if (!within_half_a_unit(parse(body), v, std::pow(10.0L, -d)))
    finding("fixed field off by more than half a unit", field);
  return before == "0" ? 0 : before.size();
}

// Ew.d and Dw.d body: [-][0].digits{d} then letter, sign, two digits, or
// sign and three digits; within half a unit of its last digit of v.
long double check_exponent(int w, int d, char letter, double v, std::string_view body,
                           std::string_view field) {
  const bool negative = !body.empty() && body.front() == '-';
  if (negative != std::signbit(v)) finding("sign does not match the value", field);
  std::string_view rest = negative ? body.substr(1) : body;
  if (!rest.empty() && rest.front() == '0') {
    rest.remove_prefix(1);
  } else if (static_cast<int>(body.size()) + 1 <= w) {
    finding("0 before the point left out of a field with room for it", field);
  }
  if (rest.size() < 1 + static_cast<std::size_t>(d) + 4 || rest.front() != '.') {
    finding("malformed exponent field", field);
  }
  const std::string_view mantissa = rest.substr(1, static_cast<std::size_t>(d));
  std::string_view exponent = rest.substr(1 + static_cast<std::size_t>(d));
  const bool with_letter = exponent.front() == letter;
  if (with_letter) exponent.remove_prefix(1);
  if (!all_digits(mantissa) || exponent.size() != (with_letter ? 3u : 4u) ||
      (exponent.front() != '+' && exponent.front() != '-') || !all_digits(exponent.substr(1))) {
    finding("malformed exponent field", field);
  }
  const int x = std::atoi(std::string(exponent).c_str());
  if (with_letter != (std::abs(x) <= 99))
    finding("exponent letter where it does not belong", field);
  if (v == 0.0) {
    if (mantissa != std::string(static_cast<std::size_t>(d), '0') || x != 0) {
      finding("zero rendered wrongly", field);
    }
    return 0.0L;
  }
  if (mantissa.front() == '0') finding("mantissa without a leading nonzero digit", field);
  const long double n = parse("0." + std::string(mantissa) + "e" + std::to_string(x));
  if (!within_half_a_unit(n, std::fabs(v), std::pow(10.0L, x - d)))
    finding("exponent field off by more than half a unit", field);
  return n;
}

void check_field(const Descriptor& d, const FieldValue& value, std::string_view field) {
  const int w = d.width;
  if (static_cast<int>(field.size()) != w) finding("field not of its width", field);
  const bool any_star = field.find('*') != std::string_view::npos;
  const bool only_stars = field.find_first_not_of('*') == std::string_view::npos;
  if (any_star && !only_stars) finding("asterisks mixed with other characters", field);
  const bool fits = needed(d, value) <= static_cast<std::size_t>(w);
  if (any_star) {
    if (fits) finding("asterisks for a value that fits", field);
    return;
  }
  if (!fits) finding("a value too wide for its field is not asterisks", field);

  if (const auto* i = std::get_if<std::int32_t>(&value)) {
    if (trim_left(field) != std::to_string(*i)) finding("integer rendered wrongly", field);
    return;
  }
  const double v = std::get<double>(value);
  if (!std::isfinite(v)) {
    check_nonfinite(w, v, field);
    return;
  }
  const std::string_view body = trim_left(field);
  if (body.find(' ') != std::string_view::npos && d.edit != Edit::kGeneral) {
    finding("blank inside a number", field);
  }
  switch (d.edit) {
    case Edit::kFixed:
      check_fixed(w, d.digits, v, body, field);
      return;
    case Edit::kExponent:
    case Edit::kDExponent:
      check_exponent(w, d.digits, d.edit == Edit::kExponent ? 'E' : 'D', v, body, field);
      return;
    case Edit::kGeneral: {
      // Fixed form F(w-4).(d-s) and four blanks when 0.1 <= |N| < 10^d (or
      // N = 0), N the value rounded to d significant digits; else Ew.d.
      const bool fixed = field.substr(static_cast<std::size_t>(w - 4)) == "    ";
      if (fixed) {
        const std::string_view number = trim_left(field.substr(0, static_cast<std::size_t>(w - 4)));
        const std::size_t after = number.size() - number.find('.') - 1;
        const std::size_t s = check_fixed(w - 4, static_cast<int>(after), v, number, field);
        const long double n = std::fabs(parse(number));
        if (v == 0.0) {
          if (static_cast<int>(after) != d.digits - 1) finding("G of zero rendered wrongly", field);
        } else if (static_cast<int>(s + after) != d.digits || n < 0.1L ||
                   n >= std::pow(10.0L, d.digits) ||
                   (s > 0 && (n < std::pow(10.0L, static_cast<int>(s) - 1) ||
                              n >= std::pow(10.0L, static_cast<int>(s))))) {
          finding("G fixed form for a magnitude outside its range", field);
        }
      } else {
        const long double n = check_exponent(w, d.digits, 'E', v, body, field);
        if (v == 0.0 || (n >= 0.1L && n < std::pow(10.0L, d.digits))) {
          finding("G exponent form for a magnitude of the fixed range", field);
        }
      }
      return;
    }
    default:
      finding("unexpected descriptor");
  }
}

// ---------------------------------------------------------------------------
// A layout with its values: the records must be the checked fields joined as
// the layout says: text and blanks as they come, / ends a record, the values
// running out stop the output at the next data descriptor, and the closing
// parenthesis with values left starts the layout again in a new record.

std::string render_one(const Descriptor& d, const FieldValue& value) {
  namespace t = quornavel::textio;
  std::string out;
  if (const auto* i = std::get_if<std::int32_t>(&value)) {
    t::render_integer(out, d.width, *i);
    return out;
  }
  const double v = std::get<double>(value);
  switch (d.edit) {
    case Edit::kFixed:
      t::render_fixed(out, d.width, d.digits, v);
      break;
    case Edit::kExponent:
      t::render_exponent(out, d.width, d.digits, v, 'E');
      break;
    case Edit::kDExponent:
      t::render_exponent(out, d.width, d.digits, v, 'D');
      break;
    default:
      t::render_general(out, d.width, d.digits, v);
  }
  return out;
}

std::string expected_records(const Layout& layout, const std::vector<FieldValue>& values) {
  std::string out;
  std::string record;
  std::size_t next = 0;
  auto end_record = [&] {
    out += record + "\n";
    record.clear();
  };
  while (true) {
    for (const Descriptor& d : layout.descriptors()) {
      if (d.edit == Edit::kText) {
        record += d.text;
      } else if (d.edit == Edit::kBlanks) {
        record.append(static_cast<std::size_t>(d.width), ' ');
      } else if (d.edit == Edit::kSlash) {
        for (int r = 0; r < d.repeat; ++r) end_record();
      } else {
        for (int r = 0; r < d.repeat; ++r) {
          if (next == values.size()) {
            end_record();
            return out;
          }
          const std::string field = render_one(d, values[next]);
          check_field(d, values[next], field);
          record += field;
          ++next;
        }
      }
    }
    if (next == values.size()) break;
    end_record();
  }
  end_record();
  return out;
}

void layout_case(FuzzedDataProvider& in, const Layout& layout) {
  std::vector<Edit> slots;  // the data descriptors of one pass, repeats expanded
  for (const Descriptor& d : layout.descriptors()) {
    if (d.consumes_value()) slots.insert(slots.end(), static_cast<std::size_t>(d.repeat), d.edit);
  }
  std::vector<FieldValue> values;
  bool all_reals = true;
  if (!slots.empty()) {
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 3 * slots.size() + 1);
    for (std::size_t k = 0; k < count; ++k) {
      if (slots[k % slots.size()] == Edit::kInteger) {
        values.emplace_back(fuzz_integer(in));
        all_reals = false;
      } else {
        values.emplace_back(fuzz_double(in));
      }
    }
  }
  const std::string records = quornavel::textio::format(layout, values);
  if (records != expected_records(layout, values))
    finding("records differ from their fields", records);
  if (all_reals && !values.empty()) {
    std::vector<double> reals;
    for (const FieldValue& v : values) reals.push_back(std::get<double>(v));
    if (quornavel::textio::format_reals(layout, reals) != records) {
      finding("a run of reals renders differently", records);
    }
  }
}

// ---------------------------------------------------------------------------
// Free-form records: a leading blank, a blank before each item but text after
// text; an integer in 11 columns, a real in 25 and a complex in 53, each real
// written with 17 significant digits so that it reads back as itself.

// A real without padding: fixed with 17 significant digits when N is zero or
// 0.1 <= |N| < 10^17, else d.dddddddddddddddd E±ddd.  Reads back exactly.
void check_free_real_body(double v, std::string_view body, std::string_view field) {
  if (!std::isfinite(v)) {
    const std::string_view text = std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
    if (body != text) finding("free-form non-finite value rendered wrongly", field);
    return;
  }
  const long double back = parse(body);
  if (static_cast<double>(back) != v ||
      std::signbit(static_cast<double>(back)) != std::signbit(v) ||
      (body.front() == '-') != std::signbit(v)) {
    finding("free-form real does not read back as its value", field);
  }
  const std::string_view digits = body.front() == '-' ? body.substr(1) : body;
  const std::size_t e = digits.find('E');
  if (e == std::string_view::npos) {
    if (digits.find('.') == std::string_view::npos)
      finding("free-form real without a point", field);
    const std::string_view integer = digits.substr(0, digits.find('.'));
    const std::string_view fraction = digits.substr(digits.find('.') + 1);
    std::size_t significant = integer == "0" ? 0 : integer.size();
    std::string_view f = fraction;
    if (integer == "0" && v != 0.0) {
      if (f.front() == '0') finding("free-form fixed real below 0.1", field);
    }
    significant += f.size();
    if (v == 0.0 ? fraction.size() != 16 : significant != 17) {
      finding("free-form fixed real without 17 significant digits", field);
    }
  } else {
    const std::string_view mantissa = digits.substr(0, e);
    const std::string_view exponent = digits.substr(e + 1);
    if (mantissa.size() != 18 || mantissa[1] != '.' || mantissa[0] == '0' || exponent.size() != 4 ||
        (exponent[0] != '+' && exponent[0] != '-')) {
      finding("malformed free-form exponent real", field);
    }
    const int x = std::atoi(std::string(exponent).c_str());
    if (x >= -1 && x <= 16)
      finding("free-form exponent form for a magnitude of the fixed range", field);
  }
}

void check_free_item(const FreeItem& item, std::string_view field) {
  if (const auto* i = std::get_if<std::int32_t>(&item)) {
    if (field.size() != 11 || trim_left(field) != std::to_string(*i)) {
      finding("free-form integer rendered wrongly", field);
    }
  } else if (const auto* r = std::get_if<double>(&item)) {
    if (field.size() != 25) finding("free-form real not 25 columns", field);
    std::string_view body = trim_left(field);
    const bool fixed_form = std::isfinite(*r) && body.find('E') == std::string_view::npos;
    if (fixed_form) {
      if (field.substr(20) != "     ")
        finding("free-form fixed real without its five blanks", field);
      body = trim_left(field.substr(0, 20));
    }
    check_free_real_body(*r, body, field);
  } else if (const auto* c = std::get_if<FreeComplex>(&item)) {
    if (field.size() != 53) finding("free-form complex not 53 columns", field);
    const std::string_view body = trim_left(field);
    const std::size_t comma = body.find(',');
    if (body.front() != '(' || body.back() != ')' || comma == std::string_view::npos) {
      finding("malformed free-form complex", field);
    }
    check_free_real_body(c->re, body.substr(1, comma - 1), field);
    check_free_real_body(c->im, body.substr(comma + 1, body.size() - comma - 2), field);
  }
}

void free_form_case(FuzzedDataProvider& in) {
  namespace t = quornavel::textio;
  std::vector<std::string> texts;  // owns the text items
  texts.reserve(16);
  std::vector<FreeItem> items;
  const int count = in.ConsumeIntegralInRange<int>(0, 12);
  for (int k = 0; k < count; ++k) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        texts.push_back(in.ConsumeRandomLengthString(40));
        items.emplace_back(std::string_view(texts.back()));
        break;
      case 1:
        items.emplace_back(fuzz_integer(in));
        break;
      case 2:
        items.emplace_back(fuzz_double(in));
        break;
      default:
        items.emplace_back(FreeComplex{fuzz_double(in), fuzz_double(in)});
    }
  }
  std::string expected = " ";
  bool previous_text = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const bool text = std::holds_alternative<std::string_view>(items[k]);
    if (k > 0 && !(text && previous_text)) expected += ' ';
    std::string field;
    if (text) {
      field = std::string(std::get<std::string_view>(items[k]));
    } else if (const auto* i = std::get_if<std::int32_t>(&items[k])) {
      t::render_free_integer(field, *i);
    } else if (const auto* r = std::get_if<double>(&items[k])) {
      t::render_free_real(field, *r);
    } else {
      const FreeComplex& c = std::get<FreeComplex>(items[k]);
      t::render_free_complex(field, c.re, c.im);
    }
    if (!text) check_free_item(items[k], field);
    expected += field;
    previous_text = text;
  }
  expected += '\n';
  if (t::free_record(items) != expected)
    finding("free-form record differs from its items", expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int choice = in.ConsumeIntegralInRange<int>(0, kLayoutCount);
  if (choice == kLayoutCount) {
    free_form_case(in);
  } else {
    layout_case(in, layouts()[static_cast<std::size_t>(choice)]);
  }
  return 0;
}
