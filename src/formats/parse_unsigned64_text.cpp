#include "formats/parse_unsigned64_text.h"

#include <charconv>

bool parseUnsigned64Text(uint64_t& value, const std::string& text) {
  if (text.empty()) {
    value = 0;
    return true;
  }
  if (text[0] < '0' || text[0] > '9') return false;
  uint64_t parsed = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (ec != std::errc() || ptr != end) return false;
  value = parsed;
  return true;
}
