#pragma once
// Reading the items of the older event records, one item per field. A
// missing item leaves the member as it is.
#include <cstdint>
#include <string>

#include "formats/record_file.h"

namespace vorm::record_items {

inline void ReadText(const csl::Record& record, const char* item, std::string& member) {
  if (const std::string* value = record.FindValue(item)) member = *value;
}

// Decimal; a text without a number gives 0. False when the item is missing.
template <class Number>
bool ReadNumber(const csl::Record& record, const char* item, Number& member) {
  const std::string* value = record.FindValue(item);
  if (value == nullptr) return false;
  int64_t number = 0;
  if (!csl::stringToInteger(*value, number)) number = 0;
  member = static_cast<Number>(number);
  return true;
}

// Exactly "true" or "false"; anything else leaves the member.
inline void ReadBool(const csl::Record& record, const char* item, bool& member) {
  const std::string* value = record.FindValue(item);
  if (value == nullptr) return;
  if (*value == "true") member = true;
  if (*value == "false") member = false;
}

}  // namespace vorm::record_items
