#include "system/helpers/system_utilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "csl/agent_registry.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "ovccl/path_utils.h"
#include "platform/ascii_case.h"
#include "platform/os_error.h"
#include "platform/privileges.h"
#include "platform/system_tables.h"

namespace {

constexpr const char* kUseFqdnForSmtp = "UseFqdnForSmtp";

// Waits of waitWithMessagePump and the count of interruptions so far.
std::mutex g_waitMutex;
std::condition_variable g_waitWake;
uint64_t g_interruptions = 0;

std::string hostName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

// The canonical name of the host, as "hostname -f" gives it.
int canonicalHostName(std::string& name) {
  const std::string host = hostName();
  if (host.empty()) return errno != 0 ? errno : EINVAL;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    // Without a resolver entry the host name is all there is.
    name = host;
    return 0;
  }
  name = found->ai_canonname != nullptr ? found->ai_canonname : host;
  freeaddrinfo(found);
  return 0;
}

std::string beforeFirstDot(const std::string& name) { return name.substr(0, name.find('.')); }

// The walk of deleteDirectoryTree. entryPath names entries in the caller's
// form of the path.
struct TreeWalk {
  char separator;
  VI18NError* errors;
  int lastError = 0;

  void Failed(const std::string& entryPath, bool directory) {
    lastError = errno;
    if (errors == nullptr || errors->HasMessage()) return;
    *errors = VI18NError(facility::kUtil,
                         directory ? msg::kDirectoryRemoveFailed : msg::kFileRemoveFailed,
                         VI18NError::Parameter(entryPath),
                         VI18NError::Parameter(formatOSError(lastError, "", true)));
  }

  // Empties the open directory; closes directoryFd.
  bool EmptyDirectory(int directoryFd, dev_t device, const std::string& path) {
    DIR* directory = fdopendir(directoryFd);
    if (directory == nullptr) {
      close(directoryFd);
      return true;
    }
    bool ok = true;
    while (ok) {
      errno = 0;
      const dirent* entry = readdir(directory);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string entryPath = path + separator + std::string(name);
      struct stat status {};
      if (fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        Failed(entryPath, false);
        ok = false;
        break;
      }
      if (S_ISDIR(status.st_mode)) {
        // Another file system is not entered: removing its mount point fails.
        if (status.st_dev == device) {
          const int child = openat(dirfd(directory), entry->d_name,
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (child < 0 || !EmptyDirectory(child, device, entryPath)) {
            if (child < 0) Failed(entryPath, true);
            ok = false;
            break;
          }
        }
        if (unlinkat(dirfd(directory), entry->d_name, AT_REMOVEDIR) != 0) {
          Failed(entryPath, true);
          ok = false;
        }
      } else if (unlinkat(dirfd(directory), entry->d_name, 0) != 0) {
        // Files, symbolic links and special files alike: the entry itself goes.
        Failed(entryPath, false);
        ok = false;
      }
    }
    closedir(directory);
    return ok;
  }
};

}  // namespace

std::string formatOSError(int code, const std::string& module, bool withCode) {
  return platform::formatOSError(code, module, withCode);
}

char* systemErrorMessage(int code, char* buffer) {
  std::string text = platform::formatOSError(code);
  if (text.rfind("unknown error code", 0) == 0) {
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "Unknown error code %08x (%d)\n",
                  static_cast<unsigned>(code), code & 0xFFFF);
    text = fallback;
  }
  text = text.substr(0, text.find_first_of("\r\n"));
  const size_t length = std::min<size_t>(text.size(), 1023);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return buffer;
}

std::string describeOSError(const std::string& name, int code) {
  return name + " (OS error: " + platform::formatOSError(code) + ")";
}

void enablePrivilege(const std::string& name) {
  const int error = platform::EnablePrivilege(name);
  if (error == 0) return;
  const int number = error == ENOENT ? msg::kPrivilegeUnknown : msg::kPrivilegeNotHeld;
  throw tracedI18NError(
      __FILE__, "enablePrivilege", __LINE__,
      VI18NError(facility::kUtil, number, VI18NError::Parameter(formatOSError(error, "", true))));
}

bool hasSecurityPrivilege() { return platform::PrivilegeEnabled("SeSecurityPrivilege"); }

SharedObjectSecurity::SharedObjectSecurity(uint32_t, uint32_t) {
  const std::string groupName = platform::SharedObjectGroupSetting();
  if (groupName.empty()) return;
  ::group buffer{};
  ::group* found = nullptr;
  char text[4096];
  if (getgrnam_r(groupName.c_str(), &buffer, text, sizeof text, &found) == 0 && found != nullptr) {
    mode_ = 0660;
    group_ = found->gr_gid;
  }
}

int SharedObjectSecurity::Apply(int fd) const {
  if (group_ != static_cast<gid_t>(-1) && fchown(fd, static_cast<uid_t>(-1), group_) != 0)
    return errno;
  return fchmod(fd, mode_) == 0 ? 0 : errno;
}

bool waitWithMessagePump(uint32_t ms) {
  std::unique_lock<std::mutex> lock(g_waitMutex);
  const uint64_t interruptions = g_interruptions;
  g_waitWake.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return g_interruptions != interruptions; });
  return true;
}

void interruptMessagePumpWaits() {
  {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    ++g_interruptions;
  }
  g_waitWake.notify_all();
}

void comInitialize(bool& initialized, uint32_t) { initialized = true; }

void comUninitialize() {}

int getComputerName(std::string& out, int format, bool uncPrefix) {
  std::string name;
  switch (format) {
    case ComputerNameNetBIOS:
    case ComputerNameDnsHostname:
    case ComputerNamePhysicalNetBIOS:
    case ComputerNamePhysicalDnsHostname:
      name = beforeFirstDot(hostName());
      if (name.empty()) return errno != 0 ? errno : EINVAL;
      break;
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain:
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified: {
      if (const int error = canonicalHostName(name)) return error;
      if (format == ComputerNameDnsDomain || format == ComputerNamePhysicalDnsDomain) {
        const size_t dot = name.find('.');
        name = dot == std::string::npos ? "" : name.substr(dot + 1);
      }
      break;
    }
    default:
      return EINVAL;
  }
  out = uncPrefix ? "\\\\" + name : name;
  return 0;
}

namespace csl {

std::string GetCurrentComputerSmtpName() {
  int32_t useFqdn = 1;
  // An absent or unreadable value leaves the switch on.
  if (readAgentRegistryInt(kUseFqdnForSmtp, useFqdn, 1) < 0) useFqdn = 1;
  if (useFqdn == 0) {
    if (TraceCategory::UTIL) {
      OVTrace trace(1);
      trace.Begin(__FILE__, "csl::GetCurrentComputerSmtpName", __LINE__)
          << "FQDN usage is disabled";
    }
    return "";
  }
  std::string name;
  const int error = getComputerName(name, ComputerNameDnsFullyQualified, false);
  if (TraceCategory::UTIL) {
    OVTrace trace(1);
    trace.Begin(__FILE__, "csl::GetCurrentComputerSmtpName", __LINE__);
    if (error != 0)
      trace << "Failed to get FQDN " << platform::formatOSError(error);
    else
      trace << "FQDN is computer_name[" << name << "]";
  }
  return error == 0 ? name : "";
}

}  // namespace csl

std::string hostPathOf(const std::string& path) {
  return platform::ToPosixPath(ovccl::fromLongPath(path)).value_or("");
}

bool deleteDirectoryTree(const std::string& path, bool removeTop, VI18NError* errors, bool nested) {
  if (path.empty()) return true;
  const std::string hostPath = hostPathOf(path);
  if (hostPath.empty()) return true;
  const int top = open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return true;  // nothing to find below it
  struct stat status {};
  if (fstat(top, &status) != 0) {
    close(top);
    return true;
  }
  TreeWalk walk{path.find('\\') != std::string::npos ? '\\' : '/', errors};
  bool ok = walk.EmptyDirectory(top, status.st_dev, path);
  if (ok && !nested && removeTop && rmdir(hostPath.c_str()) != 0) {
    walk.lastError = errno;
    ok = false;
  }
  if (!ok && errors != nullptr && !nested) {
    I18NMessage::MessageParameter cause(
        I18NMessage::Message(msg::kFreeText, GetFacilityName(0), csl::kSeverityError,
                             formatOSError(walk.lastError, "", true)));
    if (errors->HasMessage()) cause = I18NMessage::MessageParameter(*errors->GetMessage());
    *errors = VI18NError(facility::kUtil, msg::kDirectoryTreeDeleteFailed,
                         VI18NError::Parameter(path), cause);
  }
  return ok;
}

bool removeShareByPath(const std::string& prefix) {
  try {
    for (const platform::ShareEntry& share : platform::ShareTable()) {
      if (share.type != platform::kShareTypeDisk) continue;
      const auto local = platform::FindShare(".", share.name);
      if (!local || local->server != share.server) continue;  // another computer's
      const auto windowsPath = platform::ToWindowsPath(share.folder);
      if (!windowsPath || !platform::StartsWithIgnoringCase(*windowsPath, prefix)) continue;
      return platform::DeleteShare(share.name) == platform::kWin32Success;
    }
    return true;
  } catch (...) {
    return false;
  }
}

const char* StreamIdToTxt(int code) {
  switch (static_cast<int16_t>(code)) {
    case 10:
      return "security stream";
    case 15:
      return "extended attributes stream";
    case 20:
      return "file data stream";
    case 30:
      return "alternate data stream";
    case 31:
      return "reparse point stream";
    case 32:
      return "property data stream";
    case 33:
      return "object id stream";
    case 34:
      return "sparse data stream";
    default:
      return "Unknown stream";
  }
}

int majorVersionFromText(const std::string& text) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot < 2) return -1;
  std::string digits = text.substr(dot - 2, 2);
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front())))
    digits.erase(0, 1);
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
    digits.pop_back();
  // Digits with an optional "-": strtol would also take a "+".
  if (digits.empty() || digits[0] == '+') return -1;
  char* end = nullptr;
  const long value = std::strtol(digits.c_str(), &end, 10);
  if (*end != '\0' || !(std::isdigit(static_cast<unsigned char>(digits.back())))) return -1;
  return static_cast<int>(value);
}
