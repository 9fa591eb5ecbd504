#include "ovccl/escaping.h"

#include <cstdio>
#include <cstring>

namespace ovccl {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void replaceAll(std::string& text, const char* from, const char* to) {
  const size_t fromLength = std::strlen(from);
  const size_t toLength = std::strlen(to);
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toLength)) {
    text.replace(at, fromLength, to);
  }
}

void appendEscaped(std::string& out, char escape, char c) {
  const auto byte = static_cast<unsigned char>(c);
  out += escape;
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// The percent decoder's digit rule: letters beyond F give values above 15.
int percentDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 55;
  return static_cast<unsigned char>(c) - 87;
}

int hexDigitOrZero(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

const CharacterSet& caretSet() {
  // Built on first use; a function-local static is safe against
  // concurrent first calls.
  static const CharacterSet set = [] {
    CharacterSet s;
    for (int c = 0x01; c <= 0x1F; ++c) s.insert(static_cast<char>(c));
    for (char c : std::string("\",-/#^")) s.insert(c);
    return s;
  }();
  return set;
}

constexpr char kCaret = '^';

}  // namespace

CharacterSet::CharacterSet(const char* characters) {
  if (characters == nullptr) return;
  for (const char* p = characters; *p != '\0'; ++p) insert(*p);
}

void xmlEscape(std::string& text) {
  replaceAll(text, "&", "&amp;");
  replaceAll(text, "<", "&lt;");
  replaceAll(text, ">", "&gt;");
}

void xmlUnescape(std::string& text) {
  replaceAll(text, "&gt;", ">");
  replaceAll(text, "&lt;", "<");
  replaceAll(text, "&amp;", "&");
}

std::string escapeCharacters(const CharacterSet& set, const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (set.count(c) != 0) {
      appendEscaped(out, '%', c);
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescapeCharacters(const CharacterSet& /*set*/, const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (text.size() - i - 1 < 2) break;
    out += static_cast<char>((percentDigit(text[i + 1]) * 16) | percentDigit(text[i + 2]));
    i += 2;
  }
  return out;
}

bool escapeInPlace(const CharacterSet& set, std::string& text, char escape) {
  std::string out;
  bool escaped = false;
  for (char c : text) {
    if (c == escape || set.count(c) != 0) {
      appendEscaped(out, escape, c);
      escaped = true;
    } else {
      out += c;
    }
  }
  if (escaped) text.swap(out);
  return escaped;
}

bool unescapeInPlace(std::string& text, char escape) {
  size_t write = 0;
  bool decoded = false;
  for (size_t read = 0; read < text.size(); ++read) {
    if (text[read] != escape) {
      text[write++] = text[read];
      continue;
    }
    if (text.size() - read - 1 < 2) break;
    text[write++] =
        static_cast<char>((hexDigitOrZero(text[read + 1]) << 4) | hexDigitOrZero(text[read + 2]));
    read += 2;
    decoded = true;
  }
  text.resize(write);
  return decoded;
}

bool escapeCaret(std::string& text) { return escapeInPlace(caretSet(), text, kCaret); }

std::string unescapeCaret(const std::string& text) {
  std::string copy(text);
  unescapeInPlace(copy, kCaret);
  return copy;
}

std::string boolToString(const bool& value) { return value ? "true" : "false"; }

bool stringToBool(bool& out, const std::string& text) {
  if (text == "true") {
    out = true;
    return true;
  }
  if (text == "false") {
    out = false;
    return true;
  }
  return false;
}

isotime dateTimeFromString(const std::string& text) { return isoTextToDateTime(text); }

std::string dateTimeToString(const isotime& value, bool compact) {
  if (!isValidDateTime(value))
    return compact ? std::string(20, '0') : "0000-00-00T00:00:00.00+00:00";
  const int offset = zoneOffsetOf(value);
  const int magnitude = offset < 0 ? -offset : offset;
  const char* pattern = compact ? "%04d%02d%02d%02d%02d%02d%02d%c%02d%02d"
                                : "%04d-%02d-%02dT%02d:%02d:%02d.%02d%c%02d:%02d";
  char text[40];
  std::snprintf(text, sizeof text, pattern, value.year, value.month, value.day, value.hour,
                value.minute, value.second, value.hundredths, offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return text;
}

}  // namespace ovccl
