// Texts the program writes, line by line.
#ifndef QUORNAVEL_TESTS_SUPPORT_TEXT_H_
#define QUORNAVEL_TESTS_SUPPORT_TEXT_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quornavel::test {

// The lines of `text`, without their line feeds.  Everything the program
// writes is whole records, so a text whose last line has no line feed is a
// test failure (that line is still returned).
inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "the text does not end with a line feed: '" << text.substr(start) << "'";
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_TEXT_H_
