#include "system/helpers/path_map.h"

#include <atomic>
#include <map>
#include <mutex>

#include "csl/system_object_names.h"
#include "platform/ascii_case.h"

namespace {

bool isVolumeKey(const std::string& key) { return key.find("Volume{") != std::string::npos; }

// Keys with "Volume{" sort before all others; byte-wise within each group.
struct PathMapOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    const bool volumeA = isVolumeKey(a);
    const bool volumeB = isVolumeKey(b);
    if (volumeA != volumeB) return volumeA;
    return a < b;
  }
};

std::mutex g_pathMapMutex;
std::map<std::string, std::string, PathMapOrder> g_pathMap;
std::atomic<bool> g_pathMappingEnabled{false};

std::string normaliseRoot(std::string root) {
  if (root.empty()) return root;
  if (root.size() == 1) root += ':';
  if (root.back() != '\\') root += '\\';
  return root;
}

}  // namespace

void addPathMapping(const std::string& key, const std::string& value) {
  const std::string from = normaliseRoot(key);
  const std::string to = normaliseRoot(value);
  if (from.find(":\\") == std::string::npos || to.find(":\\") == std::string::npos) return;
  std::lock_guard<std::mutex> lock(g_pathMapMutex);
  g_pathMap.emplace(from, to);
}

bool applyPathMapping(std::string& result, const std::string& path, bool reverse,
                      const std::string& other) {
  result = path;
  if (!g_pathMappingEnabled.load()) return false;
  const bool filtered =
      reverse && !other.empty() && !csl::isSpecialObjectName(other, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(g_pathMapMutex);
  for (auto entry = g_pathMap.rbegin(); entry != g_pathMap.rend(); ++entry) {
    const std::string& key = entry->first;
    const std::string& value = entry->second;
    if (!reverse) {
      if (platform::StartsWithIgnoringCase(path, key)) {
        result = value + path.substr(key.size());
        return true;
      }
    } else if ((!filtered || platform::StartsWithIgnoringCase(other, key)) &&
               platform::StartsWithIgnoringCase(path, value)) {
      result = key + path.substr(value.size());
      return true;
    }
  }
  return false;
}

void setPathMappingEnabled(bool enabled) { g_pathMappingEnabled.store(enabled); }

bool pathMappingEnabled() { return g_pathMappingEnabled.load(); }
