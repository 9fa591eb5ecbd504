#include "plugins/host/object_name_paths.h"

#include <vector>

#include "csl/system_object_names.h"
#include "csl/v_file_name.h"
#include "plugins/plugins.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) break;  // fewer than two characters after it end the text
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    out += static_cast<char>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
    i += 2;
  }
  return out;
}

std::vector<std::string> elements(const std::string& path, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(separator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, size_t from, char separator) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) out += parts[i] + separator;
  return out;
}

}  // namespace

std::string decodeObjectPath(const std::string& name, bool decodeControlCharacters) {
  if (decodeControlCharacters) {
    static const char kPlain[] = {'.', '*', '?', '\\', ':'};
    std::string out = name;
    for (char& c : out)
      if (c >= 0x1A && c <= 0x1E) c = kPlain[c - 0x1A];
    return out;
  }
  VFileName file(name);
  std::string out;
  const std::string volume = file.GetPart(6).ToStdString();
  if (!volume.empty()) out = volume + ":\\";
  const char separator = file.GetSeparator() != 0 ? file.GetSeparator() : '\\';
  for (const std::string& element : elements(file.GetPart(13).ToStdString(), separator))
    out += percentDecoded(element) + "\\";
  return out + percentDecoded(file.GetPart(14).ToStdString());
}

std::string searchPathForObjectName(const std::string& name, const char*) {
  std::string pluginPath;
  if (IPlugins::instance().pluginSearchPath(name, pluginPath)) return pluginPath;
  VFileName file(name);
  const char separator = file.GetSeparator() != 0 ? file.GetSeparator() : '\\';
  VSharedString root;
  if (!csl::isSpecialObjectName(file, &root, nullptr)) return {};
  const std::vector<std::string> parts = elements(file.GetPart(13).ToStdString(), separator);
  std::string newRoot, newPath;
  if (root == "$SYSST$") {
    VSharedString rootCopy = root, scratch;
    if (csl::isSystemStateRootName(file, rootCopy, scratch) || parts.size() < 2) return {};
    newRoot = parts[1];
    newPath = joined(parts, 2, separator);
  } else {
    if (parts.empty() || parts[0] == ".") return {};
    newRoot = parts[0];
    newPath = joined(parts, 1, separator);
  }
  VFileName result(newRoot + "\\" + newPath + file.GetPart(14).ToStdString());
  return result.GetName().ToStdString();
}

std::string objectNameForFoundFile(const std::string& base, const std::string& found) {
  std::string pluginName;
  if (IPlugins::instance().pluginObjectNameForFoundFile(base, found, pluginName)) return pluginName;
  VFileName baseName(base);
  VFileName foundName(found);
  const char separator = baseName.GetSeparator() != 0 ? baseName.GetSeparator() : '\\';
  std::string foundRoot = foundName.GetPart(12).ToStdString();
  const std::string foundPath = foundName.GetPart(13).ToStdString();
  const std::string foundFile = foundName.GetPart(14).ToStdString();
  VSharedString root;
  std::string newPath;
  if (csl::isSpecialObjectName(baseName, &root, nullptr)) {
    if (root == "$SYSST$") {
      const auto parts = elements(baseName.GetPart(13).ToStdString(), separator);
      newPath = separator + (parts.empty() ? std::string() : parts[0]) + separator + foundRoot +
                separator;
    } else {
      newPath = separator + foundRoot + separator;
    }
  }
  if (!foundPath.empty()) {
    std::string trimmed = foundPath;
    while (!trimmed.empty() && trimmed.front() == separator) trimmed.erase(0, 1);
    if (newPath.empty()) newPath = std::string(1, separator);
    newPath += trimmed;
    if (!trimmed.empty() && trimmed.back() != separator) newPath += separator;
  }
  baseName.SetPart(13, newPath.c_str());
  baseName.SetPart(14, foundFile.c_str());
  return baseName.GetName().ToStdString();
}

bool removeDotLastElement(VFileName& name) {
  if (name.GetPart(7) != ".") return false;
  name.SetPart(7, "");
  return true;
}

int pluginObjectKind(const VFileName& name) {
  bool recognised = false;
  const int kind =
      IPlugins::instance().pluginObjectKind(name.GetName().ToStdString(), nullptr, recognised);
  return recognised ? kind : 0;
}
