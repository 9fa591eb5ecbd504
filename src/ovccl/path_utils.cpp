#include "ovccl/path_utils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ovccl/encoding.h"
#include "ovccl/string_utils.h"

namespace ovccl {
namespace {

template <class S, class C>
bool startsWith(const S& text, const C* prefix) {
  return text.compare(0, std::char_traits<C>::length(prefix), prefix) == 0;
}

template <class S>
bool contains(const S& text, const typename S::value_type* part) {
  return text.find(part) != S::npos;
}

template <class S, class C>
S toLong(const S& path, const C* longPrefix, const C* longUncPrefix, const C* uncPrefix, C colon) {
  if (contains(path, longPrefix) || contains(path, longUncPrefix)) return path;
  if (path.find(colon) == 1) return S(longPrefix) + path;
  if (startsWith(path, uncPrefix)) return S(longUncPrefix) + path.substr(2);
  return path;
}

std::string separatorOrDefault(const std::string& separator) {
  return separator.empty() ? kPathSeparator : separator;
}

bool prefixMatchesCaseless(const std::string& path, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return path.size() >= n && string::icompare(path.substr(0, n), prefix) == 0;
}

// Valid in the default encoding (UTF-8), as the wide file API needs. Plain
// ASCII always is, and most paths are: they skip the converter.
bool convertible(const std::string& path) {
  if (std::all_of(path.begin(), path.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return true;
  std::wstring wide;
  return Encoding::multibyteToWide(wide, path, 0);
}

}  // namespace

std::string toLongPath(const std::string& path) {
  return toLong(path, kLongPathPrefix, kLongUncPrefix, kUncPrefix, ':');
}

std::wstring toLongPath(const std::wstring& path) {
  return toLong(path, kWideLongPathPrefix, kWideLongUncPrefix, kWideUncPrefix, L':');
}

std::string fromLongPath(const std::string& path) {
  if (startsWith(path, kLongUncPrefix))
    return kUncPrefix + path.substr(std::strlen(kLongUncPrefix));
  if (startsWith(path, kLongPathPrefix)) return path.substr(std::strlen(kLongPathPrefix));
  return path;
}

std::string normalizePath(const std::string& path, const std::string& separator) {
  std::string result = fromLongPath(path);
  const bool hadLongPrefix = result != path;
  const bool unc = startsWith(result, kUncPrefix);
  if (unc) result.erase(0, 2);
  const std::string single = separatorOrDefault(separator);
  const std::string doubled = single + single;
  for (size_t at = result.find(doubled); at != std::string::npos; at = result.find(doubled, at)) {
    result.replace(at, doubled.size(), single);
  }
  if (unc) result.insert(0, kUncPrefix);
  return hadLongPrefix ? toLongPath(result) : result;
}

std::string joinPath(const std::string& first, const std::string& second,
                     const std::string& separator) {
  const std::string sep = separatorOrDefault(separator);
  if (first.empty() && second.empty()) return sep;
  return normalizePath(first + sep + second, separator);
}

std::string addTrailingSeparator(const std::string& path, const std::string& separator) {
  const std::string sep = separatorOrDefault(separator);
  if (path.empty()) return sep;
  if (path.back() != sep.back()) return path + sep;
  return path;
}

std::string removeTrailingSeparator(const std::string& path) {
  if (path.empty() || path.back() != '\\') return path;
  std::string result = normalizePath(path, kPathSeparator);
  if (!result.empty()) result.pop_back();
  return result;
}

std::string appendDotMarker(const std::string& path, bool slashForm) {
  const char* marker = slashForm ? kSlashDotMarker : kDotMarker;
  if (contains(path, marker)) return path;
  return joinPath(path, marker, slashForm ? kSlashSeparator : kPathSeparator);
}

std::string removeDotMarker(const std::string& path, bool slashForm) {
  const size_t at = path.find(slashForm ? kSlashDotMarker : kDotMarker);
  if (at == std::string::npos) return path;
  std::string result(path);
  result.erase(at, 2);
  return result;
}

std::string allFilesPattern(const std::string& path) {
  return joinPath(appendDotMarker(path, false), kAllFilesPattern, kPathSeparator);
}

bool isUNCShareRoot(const std::string& path) {
  if (contains(path, kLongPathPrefix) && !contains(path, kLongUncPrefix)) return false;
  const std::string shortPath = fromLongPath(path);
  if (!startsWith(shortPath, kUncPrefix)) return false;
  const size_t share = shortPath.find('\\', 2);
  if (share == std::string::npos || share == shortPath.size() - 1) return false;
  const size_t further = shortPath.find('\\', share + 1);
  if (further != std::string::npos && further != shortPath.size() - 1) return false;
  return !(shortPath.size() > 3 && shortPath[3] == ':');
}

bool isRootPath(const std::string& path) {
  if (isUNCShareRoot(path)) return true;
  if (contains(path, kLongUncPrefix)) return false;
  const std::string shortPath = fromLongPath(path);
  const size_t colon = shortPath.find(':');
  if (colon == std::string::npos) return false;
  const size_t slash = shortPath.find('\\', colon + 1);
  return slash == std::string::npos || slash == shortPath.size() - 1;
}

bool isRelativePath(const std::string& path) {
  if (contains(path, kLongUncPrefix) || contains(path, kLongPathPrefix)) return false;
  if (path.find(':') == 1) return false;
  return !startsWith(path, kUncPrefix);
}

bool isGlobalRootDevicePath(const std::string& path) {
  return prefixMatchesCaseless(path, kGlobalRootDevicePrefix);
}

bool isShadowCopyPath(const std::string& path) {
  return prefixMatchesCaseless(path, kShadowCopyPrefix);
}

bool hasWildcards(const std::string& path) {
  return path.find_first_of(kWildcardCharacters) != std::string::npos;
}

bool fileExists(const std::string& path) {
  if (path.empty() || !convertible(path)) return false;
  struct stat info;
  // Only a drive or UNC path can gain a long prefix; any other is used as it
  // stands, without a copy (a check per job file of a schedule).
  const bool drive = path.size() >= 2 && path[1] == ':' && path[0] != ':';
  if (drive || startsWith(path, kUncPrefix)) return ::stat(toLongPath(path).c_str(), &info) == 0;
  return ::stat(path.c_str(), &info) == 0;
}

bool setFileAttributes(const std::string& path, int attributes) {
  if (path.empty() || !convertible(path)) return false;
  const std::string target = toLongPath(path);
  struct stat info;
  if (::stat(target.c_str(), &info) != 0) return false;
  mode_t mode = info.st_mode & 07777;
  if (attributes & kFileAttributeReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  return ::chmod(target.c_str(), mode) == 0;
}

bool isNameInsideFolder(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<std::string> components;
  size_t start = 0;
  while (true) {
    const size_t end = name.find_first_of("\\/", start);
    components.push_back(name.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const std::string& component : components) {
    if (component.empty() || component == "." || component == "..") return false;
    for (const char c : component) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == ':' || byte < 0x20 || byte == 0x7f) return false;
    }
  }
  std::error_code error;
  const fs::path base = fs::weakly_canonical(fs::path(folder.empty() ? "." : folder), error);
  if (error) return false;
  // Links are followed component by component: one that cannot be resolved
  // could point anywhere later, so it is refused.
  fs::path current = base;
  bool existing = true;
  for (const std::string& component : components) {
    current /= component;
    if (!existing) continue;
    const fs::file_status status = fs::symlink_status(current, error);
    if (error || !fs::exists(status)) {
      if (status.type() != fs::file_type::not_found) return false;
      existing = false;  // nothing below a missing entry can be a link
      error.clear();
      continue;
    }
    if (fs::is_symlink(status)) {
      current = fs::canonical(current, error);
      if (error) return false;
    }
  }
  std::string root = base.native();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string& path = current.native();
  if (root == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

}  // namespace ovccl
