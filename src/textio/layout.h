// Record layouts: a parenthesised list of field descriptors, kept in the
// program as the exact strings the file formats quote, and applied to an
// ordered list of values to produce one or more records.
#ifndef QUORNAVEL_TEXTIO_LAYOUT_H_
#define QUORNAVEL_TEXTIO_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quornavel::textio {

enum class Edit {
  kInteger,    // Iw
  kFixed,      // Fw.d
  kExponent,   // Ew.d
  kDExponent,  // Dw.d
  kGeneral,    // Gw.d
  kCharacter,  // A (input only: the one-character read)
  kBlanks,     // nX
  kText,       // 'quoted text'
  kSlash,      // /
};

struct Descriptor {
  Edit edit = Edit::kText;
  int repeat = 1;  // r in rIw, rEw.d, r/; n of nX is kept in width
  int width = 0;
  int digits = 0;
  std::string text;

  bool consumes_value() const {
    return edit == Edit::kInteger || edit == Edit::kFixed || edit == Edit::kExponent ||
           edit == Edit::kDExponent || edit == Edit::kGeneral || edit == Edit::kCharacter;
  }
};

class Layout {
 public:
  // Throws std::invalid_argument when the text is not a layout this program
  // understands (the layouts are constants of the program, so this is a bug).
  explicit Layout(std::string_view source);

  std::string_view source() const { return source_; }
  const std::vector<Descriptor>& descriptors() const { return descriptors_; }

 private:
  std::string source_;
  std::vector<Descriptor> descriptors_;
};

using FieldValue = std::variant<std::int32_t, double>;

// The records that `layout` makes of `values`, each ended by a line feed.
std::string format(const Layout& layout, std::span<const FieldValue> values);
std::string format(const Layout& layout, std::initializer_list<FieldValue> values);
// The same for a run of reals (a row of a grid file).
std::string format_reals(const Layout& layout, std::span<const double> values);

}  // namespace quornavel::textio

#endif  // QUORNAVEL_TEXTIO_LAYOUT_H_
