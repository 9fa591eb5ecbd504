#include "csl/volume_path_cache.h"

#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "csl/file_name_log.h"

namespace csl {

namespace {

struct VolumePathCache {
  std::mutex lock;
  std::deque<std::string> entries;  // oldest first, each with its trailing '/'
  VolumePathResolver resolver = nullptr;
};

VolumePathCache& cache() {
  static VolumePathCache instance;
  return instance;
}

// Mount points are written with octal escapes (\040 for a space).
std::string unescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool isPrefixOnBoundary(const std::string& mount, const std::string& path) {
  if (mount == "/") return true;
  return path.compare(0, mount.size(), mount) == 0 &&
         (path.size() == mount.size() || path[mount.size()] == '/');
}

std::string withTrailingSlash(std::string text) {
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

std::string withoutTrailingSlashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string resolveVolumePath(const std::string& path) {
  if (path.empty()) {
    logFileNameSystemError(EINVAL);
    return {};
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) {
    logFileNameSystemError(ec.value());
    return {};
  }
  const std::string normal = withoutTrailingSlashes(absolute.lexically_normal().string());
  std::ifstream mounts("/proc/self/mountinfo");
  if (!mounts) {
    logFileNameSystemError(errno);
    return {};
  }
  std::string best;
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
    mountPoint = unescapeMountField(mountPoint);
    if (mountPoint.size() > best.size() && isPrefixOnBoundary(mountPoint, normal))
      best = mountPoint;
  }
  return best.empty() ? std::string() : withTrailingSlash(best);
}

bool getVolumePathCached(const std::string& path, std::string& out) {
  const std::string key = withTrailingSlash(path);
  VolumePathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  for (const std::string& entry : c.entries) {
    if (key.compare(0, entry.size(), entry) == 0) {
      out = withoutTrailingSlashes(entry);
      return true;
    }
  }
  std::string answer = c.resolver ? c.resolver(path) : resolveVolumePath(path);
  if (answer.empty()) return false;
  answer = withTrailingSlash(answer);
  if (c.entries.empty() || c.entries.back() != answer) c.entries.push_back(answer);
  while (c.entries.size() > kVolumePathCacheCapacity) c.entries.pop_front();
  out = withoutTrailingSlashes(answer);
  return true;
}

void setVolumePathResolverForTest(VolumePathResolver resolver) {
  std::lock_guard<std::mutex> guard(cache().lock);
  cache().resolver = resolver;
}

void clearVolumePathCacheForTest() {
  std::lock_guard<std::mutex> guard(cache().lock);
  cache().entries.clear();
}

}  // namespace csl
