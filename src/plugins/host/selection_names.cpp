#include "plugins/host/selection_names.h"

#include <strings.h>

#include <cstring>
#include <locale>
#include <vector>

#include "csl/distinguished_name.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "formats/browse_attribute_level.h"
#include "ovccl/encoding.h"
#include "ovccl/path_utils.h"

namespace {

constexpr const char* kExchangeVssRoot = "$EXCHANGEVSS$:";
constexpr const char* kArchiveMarker = "22ead0a1-1831-4868-965c-2b7b3168fd95";
constexpr const char* kDpmRoot = "$DPM$:\\";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The elements below a "root:\" prefix (the whole text when it has none).
std::vector<std::string> elementsBelowRoot(const std::string& path, std::string* root) {
  std::string rest = path;
  const size_t colon = path.find(":\\");
  if (colon != std::string::npos && path.find('\\') == colon + 1) {
    if (root != nullptr) *root = path.substr(0, colon);
    rest = path.substr(colon + 2);
  } else if (root != nullptr) {
    root->clear();
  }
  std::vector<std::string> elements;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) elements.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

std::string part(const std::string& name, int number) {
  VFileName file(name);
  return file.GetPart(number).ToStdString();
}

}  // namespace

std::string escapeSelectionName(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 0x01 && c <= 0x1F) || (c != 0 && std::strchr("\",-/#^*:.?", c) != nullptr)) {
      out += '^';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unescapeSelectionName(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
        hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

int exchangeMapiObjectType(const std::string& location, const std::string& displayName,
                           std::string* archiveName) {
  const std::vector<std::string> elements = elementsBelowRoot(location, nullptr);
  switch (elements.size()) {
    case 0:
      return strcasecmp(displayName.c_str(), "Public Folders") == 0 ? 51 : 52;
    case 1:
      return elements[0] == "Recipients" ? 49 : 48;
    case 2: {
      const std::string first = displayName.substr(0, displayName.find('\\'));
      const size_t marker = std::strlen(kArchiveMarker);
      if (first.size() >= marker &&
          first.compare(first.size() - marker, marker, kArchiveMarker) == 0) {
        if (archiveName != nullptr) *archiveName = first.substr(0, first.size() - marker);
        return 47;
      }
      return 48;
    }
    default:
      return 48;
  }
}

int exchangeVssNameKind(const std::string& catalogName) {
  static const char* const kKinds[] = {"$server_name$", "$server_end$", "$server_defer$",
                                       "$sg_name$",     "$sg_end$",     "$sg_defer$",
                                       "$db_name$",     "$db_end$",     "$db_defer$"};
  const std::string extension = part(catalogName, 9);
  for (int kind = 0; kind < 9; ++kind)
    if (strcasecmp(extension.c_str(), kKinds[kind]) == 0) return kind;
  return 9;
}

std::string exchangeVssDisplayName(const std::string& catalogName) {
  const int kind = exchangeVssNameKind(catalogName);
  return kind == 0 || kind == 3 || kind == 6 ? part(catalogName, 8) : std::string();
}

std::string exchangeVssName(const std::string& catalogName) {
  switch (exchangeVssNameKind(catalogName)) {
    case 1:
    case 2:
      return kExchangeVssRoot;
    case 4:
    case 5:
    case 7:
    case 8:
      return part(catalogName, 8);
    default:
      return {};
  }
}

int exchangeVssObjectType(const std::string& catalogName) {
  static const int kTypes[] = {23, 23, 26, 24, 24, 27, 25, 25, 28, 69};
  return kTypes[exchangeVssNameKind(catalogName)];
}

std::string exchangeVssRoot() { return kExchangeVssRoot; }

std::string exchangeVssSearchPattern(int objectType, const std::string& path) {
  switch (objectType) {
    case 23:
      return ovccl::joinPath(path, "*.$server_*", "\\");
    case 24:
      return ovccl::joinPath(ovccl::joinPath(path, ".\\", "\\"), "*.$sg_*", "\\");
    case 25:
      return ovccl::joinPath(ovccl::joinPath(path, ".\\", "\\"), "*.$db_*", "\\");
    default:
      return {};
  }
}

bool isExchangeVssRoot(const std::string& text) { return text == "$EXCHANGEVSS$:\\"; }
bool isExchange2010Root(const std::string& text) { return text == "$EXCHANGE2010$:\\"; }

std::string normalizeExchangeRecipientsPath(const std::string& path) {
  std::string root;
  const std::vector<std::string> elements = elementsBelowRoot(path, &root);
  // The third element counts the root as the first.
  if (root != "$EXCHMAPI$" || elements.size() < 2 ||
      strcasecmp(elements[1].c_str(), "Recipients") != 0)
    return path;
  const std::string& last = elements.back();
  if (strncasecmp(last.c_str(), "CN=", 3) == 0) return path;
  return path.substr(0, path.size() - last.size()) + "CN=" + last;
}

bool isDefaultSqlInstanceName(const std::string& text) {
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  static const char kDefault[] = "MSSQLSERVER";
  if (text.size() != sizeof kDefault - 1) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (ctype.toupper(text[i]) != kDefault[i]) return false;
  return true;
}

int splitDpmSelectionPath(const std::string& selection, std::string& containerName,
                          std::string& objectName, std::string& startLocation) {
  const size_t rootLength = std::strlen(kDpmRoot);
  std::vector<std::string> elements;
  if (selection.compare(0, rootLength, kDpmRoot) == 0)
    elements = elementsBelowRoot(selection, nullptr);
  if (elements.empty() || elements.size() > 6) {
    throw VI18NError(facility::kUtil, msg::kDpmSelectionLevelUnknown,
                     VI18NError::Parameter(selection));
  }
  objectName = elements.back();
  startLocation = kDpmRoot;
  containerName.clear();
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    startLocation += elements[i] + "\\";
    containerName += (i == 0 ? "" : "\\") + elements[i];
  }
  return 28 + static_cast<int>(elements.size());
}

std::string buildExchangeObjectPath(const std::string& path, int levelFlag, bool componentFlag,
                                    const std::string&) {
  std::string root;
  std::vector<std::string> elements = elementsBelowRoot(path, &root);
  const size_t mailbox = levelFlag == 1 ? 1 : 2;
  if (root != "$EXCHMAPI$" || elements.size() <= mailbox ||
      elements[mailbox - 1] == "Public Folders")
    return path;
  elements[mailbox] = csl::formatDistinguishedName(elements[mailbox]);
  if (elements[mailbox].empty()) elements[mailbox] = "< ? >";
  if (componentFlag) return elements[mailbox];
  std::string out = root + ":";
  for (const std::string& element : elements) out += "\\" + element;
  if (!path.empty() && path.back() == '\\') out += '\\';
  return out;
}

std::shared_ptr<Plugins::SqlBrowseObjectAttribute> makeSqlBrowseObjectAttribute(
    const std::string& selection) {
  auto attribute = std::make_shared<Plugins::SqlBrowseObjectAttribute>();
  attribute->SetFromPath(selection);
  return attribute;
}

namespace {

std::string firstValue(const Plugins::BrowseObjectAttribute& attribute, std::int32_t level) {
  std::vector<std::string> values;
  attribute.GetValues(level, values);
  return values.empty() ? std::string() : values.front();
}

}  // namespace

std::string getAttributeValue(const Plugins::BrowseObjectAttribute& attribute) {
  return firstValue(attribute, Plugins::BrowseAttributeLevel::kInstance);
}

std::string getDatabaseAttribute(const Plugins::BrowseObjectAttribute& attribute) {
  return firstValue(attribute, Plugins::BrowseAttributeLevel::kDatabase);
}

namespace Plugins::sql_helper {

bool ParseSQLDatabaseSelectionForUI(const std::string& instance,
                                    const std::vector<std::string>& selections) {
  for (const std::string& selection : selections) {
    auto attribute = makeSqlBrowseObjectAttribute(selection);
    if (attribute->Depth() != 1 ||
        strcasecmp(getAttributeValue(*attribute).c_str(), instance.c_str()) != 0)
      return false;
  }
  return true;
}

}  // namespace Plugins::sql_helper

void assignBstr(std::string& target, const std::wstring& text) {
  std::string converted;
  if (!ovccl::Encoding::wideToMultibyte(converted, text, 3))
    throw std::runtime_error("The text has no UTF-8 form.");
  target = converted;
}
