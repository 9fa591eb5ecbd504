#include "csl/agent_utils.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "csl/agent_hooks.h"
#include "csl/agent_log.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "platform/atomic_file.h"

namespace csl {

namespace {

constexpr const char* kPlatformNames[] = {
    "NetWare",         "DOS",           "OS/2",
    "Macintosh",       "Unix",          "Windows NT",
    "Lan Manager",     "Lan Server",    "Vines",
    "OpenVMS",         "Windows",       "Windows (32 bit)",
    "Windows 2000",    "Windows XP",    "Windows 2003",
    "OS400",           "Windows Vista", "Windows (64 bit)",
    "Windows 2008",    "Windows 7",     "Windows 2008 R2",
    "Windows 8",       "Windows 2012",  "Windows 8.1",
    "Windows 2012 R2", "Windows 10",    "Windows 2016",
};

constexpr size_t kMaxOracleHome = 4096;

std::mutex& oracleHomeLock() {
  static std::mutex lock;
  return lock;
}

std::string& oracleHomeText() {
  static std::string text;
  return text;
}

std::string kernelDescription(bool longForm) {
  struct utsname info {};
  if (::uname(&info) != 0) return {};
  std::string text = std::string(info.sysname) + " " + info.release;
  if (longForm) text += std::string(" ") + info.version + " " + info.machine;
  return text;
}

std::string osDescription(bool longForm) {
  OsDescriptionProvider provider = osDescriptionProvider();
  return provider ? provider(longForm) : kernelDescription(longForm);
}

}  // namespace

int replaceFile(const char* target, const char* source) {
  if (target == nullptr || source == nullptr || ::rename(source, target) != 0) {
    logAgentMessage(msg::kFileMoveFailed, "DISK", kSeverityError, source ? source : "");
    return -1;
  }
  platform::SyncFolderOf(target);
  return 1;
}

int copyOsVersionText(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 1;
  std::string text = osDescription(true);
  if (text.size() >= size) text = osDescription(false);
  size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return 1;
}

int platformTypeName(std::string& out, int code) {
  constexpr int count = static_cast<int>(std::size(kPlatformNames));
  out = code >= 0 && code < count ? kPlatformNames[code] : "?";
  return 1;
}

bool SetOracleHome(std::string_view folder) {
  if (folder.size() > kMaxOracleHome) return false;
  std::lock_guard<std::mutex> guard(oracleHomeLock());
  oracleHomeText() = "ORACLE_HOME=" + std::string(folder);
  return true;
}

std::string oracleHomeAssignment() {
  std::lock_guard<std::mutex> guard(oracleHomeLock());
  return oracleHomeText();
}

std::string integerTextUpper(int32_t value, int radix) {
  if (radix < 2 || radix > 36) return {};
  const bool negative = radix == 10 && value < 0;
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[magnitude % radix]);
    magnitude /= radix;
  } while (magnitude != 0);
  return negative ? "-" + digits : digits;
}

VSharedString& formatIntegerUpper(VSharedString& out, int32_t value, int radix) {
  out = VSharedString(integerTextUpper(value, radix));
  return out;
}

int32_t parseIntegerText(std::string_view input, int radix, bool& genuineZero) {
  VSharedString trimmed(std::string(input.data(), input.size()));
  trimmed.TrimLeadingSpace();
  trimmed.TrimTrailingSpace();
  const std::string_view text(trimmed.c_str(), static_cast<size_t>(trimmed.Length()));
  genuineZero = true;
  if (text.empty()) return 0;
  if (radix == 10) {
    int64_t value = 0;
    bool negative = false;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (i == 0 && c == '-') {
        negative = true;
        continue;
      }
      if (c < '0' || c > '9') {
        genuineZero = false;
        return 0;
      }
      if (c != '0') genuineZero = false;
      // Saturate like the C runtime's conversion instead of overflowing.
      value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 32);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  }
  if (radix == 16) {
    uint32_t value = 0;
    for (char c : text) {
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) {
        genuineZero = false;
        return 0;
      }
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
  }
  genuineZero = false;
  return 0;
}

std::string quoteText(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string GenerateRestoreOptionFileName(std::string_view jobName, uint32_t safesetId) {
  char id[16];
  std::snprintf(id, sizeof id, "%08lu", static_cast<unsigned long>(safesetId));
  return std::string(jobName) + "_" + id + ".vpr";
}

std::string mapPathForMessage(const DiskBackendSession& session, std::string_view path) {
  std::string result(path);
  if (session.mode != 1) return result;
  for (const auto& [key, value] : session.pathMap) {
    if (result.compare(0, key.size(), key) == 0) result = value + result.substr(key.size());
  }
  return result;
}

bool fileStreamSize(const std::string& path, uint64_t& size) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file.is_open()) return false;
  std::streamoff end = file.tellg();
  if (end < 0) return false;
  size = static_cast<uint64_t>(end);
  return true;
}

bool takesIdentityFromParameters(const VaultSessionRecord& session) {
  if (session.clientKind >= 1 && session.clientKind <= 3) return true;
  auto access = taskDataAccess();
  if (!access) return false;
  const std::string kind = access->getStdString(14);
  return compareNoCase(kind.c_str(), "AGENTWORKER") == 0 || compareNoCase(kind.c_str(), "ZID") == 0;
}

int taskDataStackState() {
  auto access = taskDataAccess();
  const bool empty = !access || access->stackEmpty();
  int state = 12;
  if (empty || access->bottomIsGlobal()) state += 1;
  if (empty || access->topIsGlobal()) state += 2;
  return state;
}

void resetPathMapping(PathMappingRecord& record) {
  record.table.clear();
  record.changed = 0;
  record.basePath.clear();
}

}  // namespace csl
