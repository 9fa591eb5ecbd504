#include "management/enumerations/enumeration_table.h"

namespace vorm::enumeration {

namespace {

// Only A-Z: the classic lower-case mapping, whatever the process locale is.
void FoldEnumerationText(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

const Row* FindAcceptedName(const Table& table, std::string_view folded) {
  for (const Row& row : table.rows) {
    for (std::string_view name : row.accepted) {
      if (name.empty()) break;
      if (name == folded) return &row;
    }
  }
  return nullptr;
}

}  // namespace

std::int32_t FromStr(const Table& table, std::string& text) {
  FoldEnumerationText(text);
  const Row* row = FindAcceptedName(table, text);
  return row != nullptr ? row->code : table.unrecognised;
}

std::string ToStr(const Table& table, std::int32_t code) {
  for (const Row& row : table.rows) {
    if (row.code == code) return std::string(row.written);
  }
  return std::string(table.defaultText);
}

bool IsKnown(const Table& table, std::string& text) {
  FoldEnumerationText(text);
  return FindAcceptedName(table, text) != nullptr;
}

std::vector<std::int32_t> FromStrList(const Table& table, std::vector<std::string>& names) {
  std::vector<std::int32_t> codes;
  codes.reserve(names.size());
  for (std::string& name : names) codes.push_back(FromStr(table, name));
  return codes;
}

std::vector<std::string> Names(const Table& table, std::int32_t count) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (std::int32_t code = 0; code < count; ++code) names.push_back(ToStr(table, code));
  return names;
}

}  // namespace vorm::enumeration
