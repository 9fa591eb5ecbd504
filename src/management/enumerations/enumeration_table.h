#pragma once

// The shape every enumeration converter shares. An enumeration is a constant
// table of named codes (32-bit, fixed, gaps allowed) and the converters are
// pure functions over it: no state, callable from any thread.
//
// from_str folds 'A'-'Z' to 'a'-'z' and nothing else (never through a locale,
// so every byte above 127 stays as it is), then compares the whole text with
// the accepted names in table order; any other text, the empty one included,
// gives the enumeration's unrecognised-name code. to_str gives the written
// name of a code, or the default text for a code without a row.
//
// Callers decide what an unrecognised name means. Several enumerations answer
// one with a permissive named code (NORMAL, PLAIN, ACTIVE, ...); codes are
// stored and compared across the agent, so the tables keep that answer, and a
// caller that acts on security must test for the unrecognised text itself.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorm::enumeration {

// One named code: the name to_str writes (empty in enumerations without
// to_str) and the lower-case names from_str accepts, the unused ones empty.
struct Row {
  std::int32_t code;
  std::string_view written;
  std::string_view accepted[3];
};

// Marks the unrecognised-name code of an enumeration that has no from_str.
inline constexpr std::int32_t kNoFromStr = -1;

struct Table {
  std::span<const Row> rows;
  std::int32_t unrecognised;     // what from_str gives for any other text
  std::string_view defaultText;  // what to_str writes for a code without a row
};

// FromStr and IsKnown fold the converter's own copy of the text in place.
std::int32_t FromStr(const Table& table, std::string& text);
std::string ToStr(const Table& table, std::int32_t code);
bool IsKnown(const Table& table, std::string& text);
std::vector<std::int32_t> FromStrList(const Table& table, std::vector<std::string>& names);
// The written names of the codes 0 to count-1, in code order.
std::vector<std::string> Names(const Table& table, std::int32_t count);

// The list form of to_str goes through the enumeration's own adaptor.
template <class Adaptor>
std::vector<std::string> ToStrList(const std::vector<std::int32_t>& codes, Adaptor adaptor) {
  std::vector<std::string> texts;
  texts.reserve(codes.size());
  for (const std::int32_t& code : codes) texts.push_back(adaptor(code));
  return texts;
}

}  // namespace vorm::enumeration
