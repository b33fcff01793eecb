#include "textio/free_form.h"

#include "textio/fields.h"

namespace quornavel::textio {

std::string free_record(std::span<const FreeItem> items) {
  std::string out = " ";
  bool previous_was_text = false;
  bool first = true;
  for (const FreeItem& item : items) {
    const bool is_text = std::holds_alternative<std::string_view>(item);
    if (!first && !(is_text && previous_was_text)) out.push_back(' ');
    if (is_text) {
      out += std::get<std::string_view>(item);
    } else if (const auto* i = std::get_if<std::int32_t>(&item)) {
      render_free_integer(out, *i);
    } else if (const auto* r = std::get_if<double>(&item)) {
      render_free_real(out, *r);
    } else {
      const FreeComplex& c = std::get<FreeComplex>(item);
      render_free_complex(out, c.re, c.im);
    }
    previous_was_text = is_text;
    first = false;
  }
  out.push_back('\n');
  return out;
}

std::string free_record(std::initializer_list<FreeItem> items) {
  return free_record(std::span<const FreeItem>(items.begin(), items.size()));
}

}  // namespace quornavel::textio
