#pragma once

#include <set>
#include <string>

#include "csl/v_date_time.h"

namespace ovccl {

// The characters to escape; built from a NUL-terminated text (null: empty).
class CharacterSet : public std::set<char> {
 public:
  CharacterSet() = default;
  explicit CharacterSet(const char* characters);
};

// "&", "<", ">" as "&amp;", "&lt;", "&gt;"; quotes stay.
void xmlEscape(std::string& text);
// The ampersand is decoded last, so "&amp;lt;" becomes "&lt;".
void xmlUnescape(std::string& text);

// Percent form: each character of the set as "%" and two lower-case hex digits.
std::string escapeCharacters(const CharacterSet& set, const std::string& text);
// Decoding ignores the set; a "%" without two characters behind it ends the text.
std::string unescapeCharacters(const CharacterSet& set, const std::string& text);

// The escape character itself is always escaped; true when anything was.
bool escapeInPlace(const CharacterSet& set, std::string& text, char escape);
bool unescapeInPlace(std::string& text, char escape);

// Caret form over the control bytes 0x01-0x1F and " , - / # ^.
bool escapeCaret(std::string& text);
std::string unescapeCaret(const std::string& text);

std::string boolToString(const bool& value);
// Only the exact texts "true" and "false"; otherwise false, out unchanged.
bool stringToBool(bool& out, const std::string& text);

// "YYYY-MM-DDThh:mm:ss.ff+hh:mm" or "YYYY-MM-DDThh:mm:ss+hh:mm"; any other
// length, and the all-zero texts, give the empty value; +00:00 is no zone.
isotime dateTimeFromString(const std::string& text);
// The 28-character form above (compact: "YYYYMMDDhhmmssff+hhmm"); a value out of
// range gives "0000-00-00T00:00:00.00+00:00" (compact: twenty zeros).
std::string dateTimeToString(const isotime& value, bool compact = false);

}  // namespace ovccl
