#include "agent/config/sharepoint_paths.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "agent/config/agent_constants.h"
#include "ovccl/escaping.h"

namespace vorm {

namespace {

constexpr uint32_t kObjectFlag = 0x1;
constexpr uint32_t kVirtualFlag = 0x100;
constexpr const char* kEscapedNameCharacters = "/";
constexpr const char* kEscapedSlash = "%2f";
constexpr char kEscape = '%';

const std::map<std::string, const SharePointObjectType*>& sharePointTypesByTag() {
  static const auto byTag = [] {
    std::map<std::string, const SharePointObjectType*> map;
    // emplace keeps the first row of a tag that occurs twice.
    for (const SharePointObjectType& row : sharePointObjectTypes()) map.emplace(row.tag, &row);
    return map;
  }();
  return byTag;
}

const std::map<int32_t, const SharePointObjectType*>& sharePointTypesById() {
  static const auto byId = [] {
    std::map<int32_t, const SharePointObjectType*> map;
    for (const SharePointObjectType& row : sharePointObjectTypes()) map.emplace(row.id, &row);
    return map;
  }();
  return byId;
}

const SharePointObjectType* findType(int32_t id) {
  const auto& byId = sharePointTypesById();
  auto found = byId.find(id);
  return found == byId.end() ? nullptr : found->second;
}

bool carriesExtension(int32_t type) {
  return type == kSharePointDocument || type == kSharePointListItem ||
         type == kSharePointSystemFile;
}

}  // namespace

std::string SharePointPathElement::displayText() const {
  return extension.empty() ? name : name + kExtensionSeparator + extension;
}

const std::vector<SharePointObjectType>& sharePointObjectTypes() {
  static const std::vector<SharePointObjectType> rows{
      {1, "FOLDER", "Folder", 0, ""},
      {2, "DOC", "Document", 1, ""},
      {3, "LISTITEM", "SimpleListItem", 1, ""},
      {4, "DOC", "DocumentVersion", 1, ""},
      {5, "LIST", "List", 0, ""},
      {6, "SYSFOL", "SystemFolder", 0, ""},
      {7, "SYSFILE", "SystemFile", 1, ""},
      {8, "WEB", "Web", 0, ""},
      {9, "SITE", "Site", 0, ""},
      {100, "ROOT", "Root", 0, ""},
      {101, "VS", "VirtualServer", 0, "Central Administration"},
      {102, "SYSFILES", "SystemFiles", 256, "{System Files}"},
      {103, "LISTS", "Lists", 256, "{Lists}"},
      {104, "DEFWEB", "DefaultWeb", 256, "Default Web"},
  };
  return rows;
}

SharePointPathElement parseSharePointElement(const std::string& element) {
  SharePointPathElement parsed;
  const size_t marker = element.find(kSharePointTypeMarker);
  if (marker != std::string::npos) {
    const std::string rest =
        element.substr(marker + std::string_view(kSharePointTypeMarker).size());
    const size_t terminator = rest.find(kSharePointTagTerminator);
    if (terminator != std::string::npos) {
      parsed.type = sharePointTypeFromTag(rest.substr(0, terminator));
      if (carriesExtension(parsed.type)) {
        parsed.extension = rest.substr(terminator + 1);
        std::replace(parsed.extension.begin(), parsed.extension.end(), '_', '.');
      }
    }
  } else if (element == kSharePointSchemaElement) {
    parsed.type = kSharePointSchema;
  }
  const std::string name = element.substr(0, marker);
  // Only a typed element is known to carry an escaped name.
  parsed.name = parsed.type == kSharePointNoType
                    ? name
                    : ovccl::unescapeCharacters(ovccl::CharacterSet(), name);
  return parsed;
}

std::string sharePointElementName(const std::string& element) {
  return parseSharePointElement(element).name;
}

std::string sharePointElementDisplayText(const std::string& element) {
  return parseSharePointElement(element).displayText();
}

std::string sharePointElementDecodedName(const std::string& element) {
  return convertSharePointNameEscapes(parseSharePointElement(element).name, false);
}

std::string convertSharePointNameEscapes(const std::string& text, bool encode) {
  std::string converted(text);
  if (encode) {
    if (converted.find('/') != std::string::npos)
      ovccl::escapeInPlace(ovccl::CharacterSet(kEscapedNameCharacters), converted, kEscape);
  } else if (converted.find(kEscapedSlash) != std::string::npos) {
    ovccl::unescapeInPlace(converted, kEscape);
  }
  return converted;
}

std::vector<std::string> splitAtSeparators(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t separator = text.find(kSharePointElementSeparator, start);
    if (separator == std::string::npos) break;
    parts.push_back(text.substr(start, separator - start));
    start = separator + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::vector<SharePointPathElement> splitSharePointPath(const std::string& path) {
  std::vector<SharePointPathElement> elements;
  for (const std::string& part : splitAtSeparators(path))
    elements.push_back(parseSharePointElement(part));
  return elements;
}

std::string joinSharePointElements(const std::vector<SharePointPathElement>& elements,
                                   bool display) {
  std::string joined;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) joined += kSharePointElementSeparator;
    joined += display ? elements[i].displayText() : elements[i].name;
  }
  return joined;
}

std::string normalizeSharePointPath(const std::string& path, bool display) {
  return joinSharePointElements(splitSharePointPath(path), display);
}

std::string addSharePointTypeWildcard(const std::string& element) {
  if (element == kAllFilesPattern || parseSharePointElement(element).type != kSharePointNoType)
    return element;
  return element + kSharePointTypeMarker + kMatchEverything;
}

bool isSharePointContainer(const std::string& element) {
  return !sharePointTypeIsObject(parseSharePointElement(element).type);
}

bool isNotSharePointSchema(const std::string& element) {
  return parseSharePointElement(element).type != kSharePointSchema;
}

bool isLocalizedSharePointElement(const std::string& element) {
  const SharePointPathElement parsed = parseSharePointElement(element);
  if (sharePointTypeIsVirtual(parsed.type)) return true;
  return parsed.type == kSharePointVirtualServer && parsed.name == kSharePointAdminVirtualServer;
}

int32_t sharePointTypeFromTag(const std::string& tag) {
  const auto& byTag = sharePointTypesByTag();
  auto found = byTag.find(tag);
  return found == byTag.end() ? kSharePointNoType : found->second->id;
}

bool sharePointTypeIsObject(int32_t id) {
  const SharePointObjectType* row = findType(id);
  return row != nullptr && (row->flags & 0xFF) == kObjectFlag;
}

bool sharePointTypeIsVirtual(int32_t id) {
  const SharePointObjectType* row = findType(id);
  return row != nullptr && (row->flags & 0xFF00) == kVirtualFlag;
}

}  // namespace vorm
