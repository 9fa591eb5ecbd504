#include "platform/os_version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/event_log.h"
#include "platform/registry.h"

namespace platform {
namespace {

std::mutex g_profileMutex;
std::optional<OsVersionProfile> g_installedProfile;

bool parseProfileNumber(std::string_view text, uint64_t limit, uint64_t& value) {
  if (text.empty()) return false;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t result = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'                 ? c - '0'
                      : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                           : -1;
    if (digit < 0) return false;
    result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (result > limit) return false;
  }
  value = result;
  return true;
}

template <class T>
bool parseField(std::string_view text, T& out, uint64_t limit) {
  uint64_t value = 0;
  if (!parseProfileNumber(text, limit, value)) return false;
  out = static_cast<T>(value);
  return true;
}

bool parseFlag(std::string_view text, bool& out) {
  if (text != "0" && text != "1") return false;
  out = text == "1";
  return true;
}

// "a.b" or "a.b.c" into two or three numbers.
bool parseDotted(std::string_view text, uint64_t limit, uint64_t* parts, size_t minimum,
                 size_t maximum) {
  size_t count = 0;
  while (true) {
    const size_t dot = text.find('.');
    if (count == maximum || !parseProfileNumber(text.substr(0, dot), limit, parts[count]))
      return false;
    ++count;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return count >= minimum;
}

bool applyPair(std::string_view key, std::string_view value, OsVersionProfile& p) {
  if (key == "version") {
    uint64_t parts[3] = {p.major, p.minor, p.build};
    if (!parseDotted(value, 0xFFFFFFFF, parts, 2, 3)) return false;
    p.major = static_cast<uint32_t>(parts[0]);
    p.minor = static_cast<uint32_t>(parts[1]);
    p.build = static_cast<uint32_t>(parts[2]);
    return true;
  }
  if (key == "sp") {
    uint64_t parts[2] = {};
    if (!parseDotted(value, 0xFFFF, parts, 2, 2)) return false;
    p.servicePackMajor = static_cast<uint16_t>(parts[0]);
    p.servicePackMinor = static_cast<uint16_t>(parts[1]);
    return true;
  }
  if (key == "csd") {
    p.servicePackText = std::string(value);
    return value.size() <= 127;
  }
  if (key == "platform") return parseField(value, p.platformId, 0xFFFFFFFF);
  if (key == "product") return parseField(value, p.productType, 0xFFFFFFFF);
  if (key == "suite") return parseField(value, p.suiteMask, 0xFFFF);
  if (key == "arch") return parseField(value, p.processorArchitecture, 0xFFFF);
  if (key == "processors") return parseField(value, p.processorCount, 0xFFFFFFFF);
  if (key == "r2") return parseFlag(value, p.serverR2);
  if (key == "rtl") return parseFlag(value, p.rtlGetVersion);
  if (key == "native") return parseFlag(value, p.nativeSystemInfo);
  return false;
}

// The hive document's identity when the setting was last read: the version
// probe asks thousands of times, and the setting rarely changes.
struct DocumentStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  std::string path;
  bool operator==(const DocumentStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           path == o.path;
  }
};

DocumentStamp stampOf(const std::string& path) {
  DocumentStamp stamp;
  stamp.path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
  }
  return stamp;
}

OsVersionProfile readSettingProfile(const Registry& registry) {
  RegistryValue value;
  if (registry.ReadValue(kAgentSettingsKey, kOsVersionProfileValue, value) != 0 ||
      (value.type != kRegSz && value.type != kRegExpandSz)) {
    return OsVersionProfile{};
  }
  std::string text = value.data;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  OsVersionProfile profile;
  std::string error;
  if (ParseOsVersionProfile(text, profile, error)) return profile;
  static std::mutex reportedMutex;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> lock(reportedMutex);
  if (reported.insert(text).second) {
    EventRecord record;
    record.source = "Ostravel";
    record.type = EventType::Warning;
    record.strings = {"The setting " + std::string(kOsVersionProfileValue) +
                      " is ignored: " + error};
    EventLog().Write(record);
  }
  return OsVersionProfile{};
}

OsVersionProfile settingProfile() {
  static std::mutex cacheMutex;
  static std::optional<std::pair<DocumentStamp, OsVersionProfile>> cache;
  // Opening the hive sweeps its folder: only on a change.
  const DocumentStamp stamp = stampOf(RegistryFolder() + "/HKEY_LOCAL_MACHINE.json");
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (cache && cache->first == stamp) return cache->second;
  }
  OsVersionProfile profile = readSettingProfile(LocalMachine());
  std::lock_guard<std::mutex> lock(cacheMutex);
  cache.emplace(stamp, profile);
  return profile;
}

uint32_t processorsOf(const OsVersionProfile& profile) {
  if (profile.processorCount != 0) return profile.processorCount;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1;
}

}  // namespace

bool ParseOsVersionProfile(const std::string& text, OsVersionProfile& profile, std::string& error) {
  OsVersionProfile parsed;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      error = "\"" + std::string(pair) + "\" is not key=value";
      return false;
    }
    if (!applyPair(pair.substr(0, equals), pair.substr(equals + 1), parsed)) {
      error = "bad entry \"" + std::string(pair) + "\"";
      return false;
    }
  }
  profile = parsed;
  return true;
}

OsVersionProfile CurrentOsVersionProfile() {
  {
    std::lock_guard<std::mutex> lock(g_profileMutex);
    if (g_installedProfile) return *g_installedProfile;
  }
  return settingProfile();
}

void SetOsVersionProfile(const OsVersionProfile* profile) {
  std::lock_guard<std::mutex> lock(g_profileMutex);
  if (profile != nullptr) {
    g_installedProfile = *profile;
  } else {
    g_installedProfile.reset();
  }
}

bool VerifyVersionInfo(const OsVersionInfo& query, uint32_t typeMask) {
  const OsVersionProfile p = CurrentOsVersionProfile();
  if ((typeMask & kVerMajorVersion) != 0 && query.major != p.major) return false;
  if ((typeMask & kVerMinorVersion) != 0 && query.minor != p.minor) return false;
  if ((typeMask & kVerBuildNumber) != 0 && query.build != p.build) return false;
  if ((typeMask & kVerPlatformId) != 0 && query.platformId != p.platformId) return false;
  if ((typeMask & kVerServicePackMajor) != 0 && query.servicePackMajor != p.servicePackMajor)
    return false;
  if ((typeMask & kVerServicePackMinor) != 0 && query.servicePackMinor != p.servicePackMinor)
    return false;
  if ((typeMask & kVerProductType) != 0 && query.productType != p.productType) return false;
  return true;
}

bool GetVersionEx(OsVersionInfo& info) {
  if (info.size != kOsVersionInfoExSize && info.size != kOsVersionInfoSize) return false;
  const OsVersionProfile p = CurrentOsVersionProfile();
  info.major = p.major;
  info.minor = p.minor;
  info.build = p.build;
  info.platformId = p.platformId;
  info.servicePackText = p.servicePackText.substr(0, 127);
  if (info.size == kOsVersionInfoExSize) {
    info.servicePackMajor = p.servicePackMajor;
    info.servicePackMinor = p.servicePackMinor;
    info.suiteMask = p.suiteMask;
    info.productType = static_cast<uint8_t>(p.productType);
  }
  return true;
}

int GetSystemMetrics(int index) {
  return index == kSmServerR2 && CurrentOsVersionProfile().serverR2 ? 1 : 0;
}

void GetSystemInfo(SystemInfo& info) {
  const OsVersionProfile p = CurrentOsVersionProfile();
  const bool wide = p.processorArchitecture == 6 || p.processorArchitecture == 9;
  info.processorArchitecture = wide ? 0 : p.processorArchitecture;
  info.numberOfProcessors = processorsOf(p);
}

namespace standin {

int32_t RtlGetVersion(OsVersionInfo* info) {
  constexpr int32_t kStatusInvalidParameter = static_cast<int32_t>(0xC000000D);
  if (info == nullptr || info->size != kOsVersionInfoExWSize) return kStatusInvalidParameter;
  const OsVersionProfile p = CurrentOsVersionProfile();
  info->major = p.major;
  info->minor = p.minor;
  info->build = p.build;
  info->platformId = p.platformId;
  info->servicePackText = p.servicePackText.substr(0, 127);
  info->servicePackMajor = p.servicePackMajor;
  info->servicePackMinor = p.servicePackMinor;
  info->suiteMask = p.suiteMask;
  info->productType = static_cast<uint8_t>(p.productType);
  return 0;
}

void GetNativeSystemInfo(SystemInfo* info) {
  if (info == nullptr) return;
  const OsVersionProfile p = CurrentOsVersionProfile();
  info->processorArchitecture = p.processorArchitecture;
  info->numberOfProcessors = processorsOf(p);
}

}  // namespace standin

}  // namespace platform
