#pragma once
// Text with its line breaks and runs of blanks folded to single spaces, for
// comparing multi-line tool output (`protoc --decode`) with one-line fixtures.

#include <string>

namespace patterns::testing {

inline std::string Folded(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace patterns::testing
