// Rendering of one value into one output field.
//
// Every conversion rounds the exact binary value to the requested number of
// decimal digits (std::to_chars with a precision, correctly rounded).  A field
// too narrow for its rendering is filled with asterisks.  Negative values,
// negative zero and negative values that round to zero carry a minus sign.
#ifndef QUORNAVEL_TEXTIO_FIELDS_H_
#define QUORNAVEL_TEXTIO_FIELDS_H_

#include <cstdint>
#include <string>

namespace quornavel::textio {

// Iw: decimal digits, right-justified in w columns.
void render_integer(std::string& out, int w, std::int64_t value);
// Fw.d: fixed notation with d digits after the point.
void render_fixed(std::string& out, int w, int d, double value);
// Ew.d and Dw.d: 0.ddd…d with the exponent part; letter is 'E' or 'D'.
void render_exponent(std::string& out, int w, int d, double value, char letter);
// Gw.d: fixed or exponent form chosen by the magnitude of the rounded value.
void render_general(std::string& out, int w, int d, double value);

// Free-form items: integer in 11 columns, real in 25 columns, complex in 53.
void render_free_integer(std::string& out, std::int32_t value);
void render_free_real(std::string& out, double value);
void render_free_complex(std::string& out, double re, double im);

}  // namespace quornavel::textio

#endif  // QUORNAVEL_TEXTIO_FIELDS_H_
