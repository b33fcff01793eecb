// Free-form records: values written one after another with default widths.
#ifndef QUORNAVEL_TEXTIO_FREE_FORM_H_
#define QUORNAVEL_TEXTIO_FREE_FORM_H_

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quornavel::textio {

// A complex item: its real and its imaginary part.
struct FreeComplex {
  double re = 0.0;
  double im = 0.0;
};

// Text is written as stored; an integer takes 11 columns, a real 25, a
// complex 53.
using FreeItem = std::variant<std::string_view, std::int32_t, double, FreeComplex>;

// One record, ended by a line feed: a leading blank, then the items, each but
// the first preceded by a blank unless it is text directly after text.
std::string free_record(std::span<const FreeItem> items);
std::string free_record(std::initializer_list<FreeItem> items);

}  // namespace quornavel::textio

#endif  // QUORNAVEL_TEXTIO_FREE_FORM_H_
