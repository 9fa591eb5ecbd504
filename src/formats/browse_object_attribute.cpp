#include "formats/browse_object_attribute.h"

#include <strings.h>

#include "formats/browse_attribute_level.h"
#include "ovccl/base64.h"
#include "system/delimited_list.h"

namespace browse_object_attribute_detail {
constexpr char kItemSeparator[] = ";";
constexpr char kQuote = '"';
}  // namespace browse_object_attribute_detail

namespace Plugins {

bool BrowseObjectAttribute::AddValue(std::int32_t level, const std::string& value) {
  if (value.empty() || level == BrowseAttributeLevel::kUnknown) return false;
  m_entries.emplace_back(BrowseAttributeLevel::to_str(level), value);
  return true;
}

bool BrowseObjectAttribute::AddFromText(const std::string& text) {
  const size_t equals = text.find('=');
  if (text.empty() || equals == std::string::npos) return false;
  return BrowseObjectAttribute::AddValue(BrowseAttributeLevel::from_str(text.substr(0, equals)),
                                         text.substr(equals + 1));
}

void BrowseObjectAttribute::ToTexts(const std::vector<std::int32_t>& levels,
                                    std::vector<std::string>& texts) const {
  texts.clear();
  for (std::int32_t level : levels) {
    const std::string name = BrowseAttributeLevel::to_str(level);
    for (const auto& [entryLevel, value] : m_entries) {
      if (entryLevel == name) texts.push_back(name + "=" + value);
    }
  }
}

void BrowseObjectAttribute::GetValues(std::int32_t level, std::vector<std::string>& values) const {
  values.clear();
  const std::string name = BrowseAttributeLevel::to_str(level);
  for (const auto& [entryLevel, value] : m_entries) {
    if (entryLevel == name) values.push_back(value);
  }
}

bool SqlBrowseObjectAttribute::AddValue(std::int32_t level, const std::string& value) {
  if (value.empty()) return false;
  std::string encoded;
  if (!ovccl::Base64::encode(value, encoded, 0) || encoded.empty()) return false;
  return BrowseObjectAttribute::AddValue(level, encoded);
}

void SqlBrowseObjectAttribute::GetValues(std::int32_t level,
                                         std::vector<std::string>& values) const {
  BrowseObjectAttribute::GetValues(level, values);
  for (std::string& value : values) {
    std::string decoded;
    if (ovccl::Base64::decode(value, decoded)) value = decoded;
  }
}

void SqlBrowseObjectAttribute::GetEncodedValues(std::int32_t level,
                                                std::vector<std::string>& values) const {
  BrowseObjectAttribute::GetValues(level, values);
}

bool SqlBrowseObjectAttribute::ParseValueList(const std::string& component) {
  namespace d = browse_object_attribute_detail;
  const std::vector<std::string> items = splitValueList(component, d::kItemSeparator, d::kQuote);
  if (items.empty()) return false;
  for (const std::string& item : items) {
    if (!AddFromText(item)) return false;
  }
  return true;
}

void SqlBrowseObjectAttribute::SetFromPath(const std::string& path) {
  std::string text = path;
  if (text.empty() || text.back() != '\\') text += '\\';
  // The device part: the text before ":\".
  const size_t colon = text.find(":\\");
  if (colon == std::string::npos || strcasecmp(text.substr(0, colon).c_str(), kRoot) != 0) return;
  std::vector<std::string> components;
  for (size_t start = colon + 2; start < text.size();) {
    const size_t end = text.find('\\', start);
    components.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  m_depth = 0;
  if (components.empty() || !ParseValueList(components[0])) return;
  m_depth = 1;
  if (components.size() > 1) ParseValueList(components[1]);
}

std::string SqlBrowseObjectAttribute::ToPath() const {
  namespace d = browse_object_attribute_detail;
  if (Entries().empty()) return kEmptyPath;
  std::vector<std::string> texts;
  ToTexts({BrowseAttributeLevel::kInstance, BrowseAttributeLevel::kPlugin}, texts);
  const std::string first = joinValueList(texts, d::kItemSeparator, d::kQuote);
  ToTexts({BrowseAttributeLevel::kDatabase}, texts);
  const std::string second = joinValueList(texts, d::kItemSeparator, d::kQuote);
  std::string path = std::string(kPathPrefix) + first;
  if (!second.empty()) path += "\\" + second;
  return path;
}

}  // namespace Plugins
