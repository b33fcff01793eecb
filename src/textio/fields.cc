#include "textio/fields.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quornavel::textio {
namespace {

// Large enough for the fixed rendering of the largest binary64 (309 integer
// digits) with the widest fraction any layout asks for.
constexpr int kBufferSize = 512;

void pad_left(std::string& out, int w, std::string_view sign, std::string_view body) {
  const int len = static_cast<int>(sign.size() + body.size());
  if (len > w) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  out.append(sign);
  out.append(body);
}

std::string_view nonfinite_text(double value, int w) {
  if (std::isnan(value)) return w >= 3 ? "NaN" : "";
  if (value > 0) return w >= 8 ? "Infinity" : (w >= 3 ? "Inf" : "");
  return w >= 9 ? "-Infinity" : (w >= 4 ? "-Inf" : "");
}

void render_nonfinite(std::string& out, int w, double value) {
  const std::string_view text = nonfinite_text(value, w);
  if (text.empty()) {
    out.append(static_cast<std::size_t>(w), '*');
  } else {
    pad_left(out, w, "", text);
  }
}

// |value| rounded to `digits` significant digits: the digit string and the
// decimal exponent X of d.ddd…·10^X.  Precondition: value finite, non-zero.
struct Significand {
  std::string digits;
  int exponent = 0;
};

Significand round_significant(double magnitude, int digits) {
  char buf[kBufferSize];
  const auto res =
      std::to_chars(buf, buf + kBufferSize, magnitude, std::chars_format::scientific, digits - 1);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_pos = text.find('e');
  Significand s;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') s.digits.push_back(c);
  }
  std::from_chars(text.data() + e_pos + (text[e_pos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  s.exponent);
  return s;
}

// Fixed notation of |value| with d digits after the point (the point always present).
std::string fixed_body(double magnitude, int d) {
  char buf[kBufferSize];
  const auto res = std::to_chars(buf, buf + kBufferSize, magnitude, std::chars_format::fixed, d);
  std::string body(buf, res.ptr);
  if (d == 0) body.push_back('.');
  return body;
}

void append_exponent_digits(std::string& out, int exponent, int width) {
  char buf[8];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::abs(exponent));
  const int len = static_cast<int>(res.ptr - buf);
  out.append(static_cast<std::size_t>(width > len ? width - len : 0), '0');
  out.append(buf, res.ptr);
}

// Free-form real without padding: fixed with 17 significant digits when
// the rounded value is zero or 0.1 <= |N| < 10^17, else d.ddd…E±xxx.
std::string free_real_body(double value, bool& scientific) {
  const std::string_view sign = std::signbit(value) ? "-" : "";
  const double magnitude = std::fabs(value);
  scientific = false;
  if (magnitude == 0.0) return std::string(sign) + "0.0000000000000000";
  const Significand s = round_significant(magnitude, 17);
  if (s.exponent >= -1 && s.exponent <= 16) {
    return std::string(sign) + fixed_body(magnitude, 16 - s.exponent);
  }
  scientific = true;
  std::string body(sign);
  body.push_back(s.digits[0]);
  body.push_back('.');
  body.append(s.digits, 1);
  body.push_back('E');
  body.push_back(s.exponent < 0 ? '-' : '+');
  append_exponent_digits(body, s.exponent, 3);
  return body;
}

}  // namespace

void render_integer(std::string& out, int w, std::int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  pad_left(out, w, "", std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void render_fixed(std::string& out, int w, int d, double value) {
  if (!std::isfinite(value)) {
    render_nonfinite(out, w, value);
    return;
  }
  const std::string_view sign = std::signbit(value) ? "-" : "";
  std::string body = fixed_body(std::fabs(value), d);
  // The 0 before the point of a magnitude below 1 is dropped when the field
  // has no column to spare for it.
  if (static_cast<int>(sign.size() + body.size()) > w && body.size() > 1 && body[0] == '0' &&
      body[1] == '.') {
    body.erase(0, 1);
  }
  pad_left(out, w, sign, body);
}

void render_exponent(std::string& out, int w, int d, double value, char letter) {
  if (!std::isfinite(value)) {
    render_nonfinite(out, w, value);
    return;
  }
  const std::string_view sign = std::signbit(value) ? "-" : "";
  std::string digits(static_cast<std::size_t>(d), '0');
  int exponent = 0;
  if (value != 0.0) {
    const Significand s = round_significant(std::fabs(value), d);
    digits = s.digits;
    exponent = s.exponent + 1;  // 0.ddd form
  }
  std::string body = "0.";
  body += digits;
  const int magnitude = std::abs(exponent);
  if (magnitude > 999) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  // Exponents of magnitude 100 to 999 drop the letter and keep three digits.
  if (magnitude <= 99) body.push_back(letter);
  body.push_back(exponent < 0 ? '-' : '+');
  append_exponent_digits(body, exponent, magnitude <= 99 ? 2 : 3);
  if (static_cast<int>(sign.size() + body.size()) > w) body.erase(0, 1);
  pad_left(out, w, sign, body);
}

void render_general(std::string& out, int w, int d, double value) {
  if (!std::isfinite(value)) {
    render_nonfinite(out, w, value);
    return;
  }
  // The choice is made on the value rounded to d significant digits, N.
  if (value == 0.0) {
    render_fixed(out, w - 4, d - 1, value);
    out.append(4, ' ');
    return;
  }
  const Significand n = round_significant(std::fabs(value), d);
  if (n.exponent >= -1 && n.exponent < d) {
    const int before_point = n.exponent + 1;
    render_fixed(out, w - 4, d - before_point, value);
    out.append(4, ' ');
    return;
  }
  render_exponent(out, w, d, value, 'E');
}

void render_free_integer(std::string& out, std::int32_t value) { render_integer(out, 11, value); }

void render_free_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    render_nonfinite(out, 25, value);
    return;
  }
  bool scientific = false;
  const std::string body = free_real_body(value, scientific);
  if (scientific) {
    pad_left(out, 25, "", body);
  } else {
    pad_left(out, 20, "", body);
    out.append(5, ' ');
  }
}

void render_free_complex(std::string& out, double re, double im) {
  auto part = [](double x) {
    if (!std::isfinite(x)) return std::string(nonfinite_text(x, 9));
    bool scientific = false;
    return free_real_body(x, scientific);
  };
  const std::string body = "(" + part(re) + "," + part(im) + ")";
  pad_left(out, 53, "", body);
}

}  // namespace quornavel::textio
