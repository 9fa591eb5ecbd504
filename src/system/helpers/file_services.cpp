#include "system/helpers/file_services.h"

#include <acl/libacl.h>
#include <dlfcn.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/utf8.h"
#include "csl/v_error.h"
#include "csl/v_progress.h"
#include "ovccl/path_utils.h"
#include "platform/ascii_case.h"
#include "platform/configured_folder.h"
#include "platform/network_connections.h"
#include "platform/os_error.h"
#include "platform/system_tables.h"
#include "system/helpers/system_utilities.h"

namespace {

constexpr uint32_t kWin32NoneMapped = 1332;
constexpr long kMsdosMagic = 0x4d44;  // vfat and msdos
constexpr long kExfatMagic = 0x2011BAB0;

// The one-entry answer of getFileSystemType.
std::mutex g_fileSystemMutex;
std::string g_fileSystemRoot;
int g_fileSystemCode = 0;

// The Windows directory, empty until computed.
std::mutex g_systemRootMutex;
std::string g_systemRoot;

std::mutex g_serviceHooksMutex;
ServiceWaitHooks g_serviceHooks;

std::atomic<OutsideLibraryOpener> g_libraryOpener{nullptr};

// "X:", "\\server\share" (long forms folded), "/" for a POSIX path, or empty.
std::string rootOf(const std::string& name) {
  std::string text = ovccl::fromLongPath(name);
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0])))
    return text.substr(0, 2);
  if (text.rfind("\\\\", 0) == 0) {
    const size_t server = text.find('\\', 2);
    if (server == std::string::npos) return "\\\\";
    const size_t share = text.find('\\', server + 1);
    return text.substr(0, share);
  }
  if (!text.empty() && text[0] == '/') return "/";
  return "";
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

void trace(const char* function, int line, const std::string& text) {
  if (!csl::TraceCategory::UTIL) return;
  csl::OVTrace record(1);
  record.Begin(__FILE__, function, line) << text;
}

std::string trim(const std::string& text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  size_t start = 0, end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

[[noreturn]] void raisePermissions(int number, const std::vector<VI18NError::Parameter>& params) {
  VI18NError error(facility::kUtil, number);
  if (params.size() == 2) error = VI18NError(facility::kUtil, number, params[0], params[1]);
  if (params.size() == 3)
    error = VI18NError(facility::kUtil, number, params[0], params[1], params[2]);
  throw tracedI18NError(__FILE__, "setPermissions", __LINE__, error);
}

struct Trustee {
  acl_tag_t tag;
  id_t id;
};

bool lookUpTrustee(const std::string& name, Trustee& trustee) {
  if (platform::EqualsIgnoringCase(name, "SYSTEM")) {
    trustee = {ACL_USER, 0};
    return true;
  }
  if (platform::EqualsIgnoringCase(name, "Administrators")) {
    trustee = {ACL_GROUP, 0};
    return true;
  }
  char buffer[4096];
  passwd user{};
  passwd* foundUser = nullptr;
  if (getpwnam_r(name.c_str(), &user, buffer, sizeof buffer, &foundUser) == 0 && foundUser) {
    trustee = {ACL_USER, foundUser->pw_uid};
    return true;
  }
  group grp{};
  group* foundGroup = nullptr;
  if (getgrnam_r(name.c_str(), &grp, buffer, sizeof buffer, &foundGroup) == 0 && foundGroup) {
    trustee = {ACL_GROUP, foundGroup->gr_gid};
    return true;
  }
  return false;
}

bool addEntry(acl_t& acl, acl_tag_t tag, const id_t* qualifier, bool full) {
  acl_entry_t entry;
  acl_permset_t permissions;
  if (acl_create_entry(&acl, &entry) != 0 || acl_set_tag_type(entry, tag) != 0) return false;
  if (qualifier != nullptr && acl_set_qualifier(entry, qualifier) != 0) return false;
  if (acl_get_permset(entry, &permissions) != 0 || acl_clear_perms(permissions) != 0) return false;
  if (full &&
      (acl_add_perm(permissions, ACL_READ) != 0 || acl_add_perm(permissions, ACL_WRITE) != 0 ||
       acl_add_perm(permissions, ACL_EXECUTE) != 0))
    return false;
  return acl_set_permset(entry, permissions) == 0;
}

uint64_t steadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ServiceWaitHooks serviceHooks() {
  std::lock_guard<std::mutex> lock(g_serviceHooksMutex);
  ServiceWaitHooks hooks = g_serviceHooks;
  if (!hooks.now) hooks.now = steadyMilliseconds;
  if (!hooks.sleep)
    hooks.sleep = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return hooks;
}

std::string describeWin32(const std::string& name, uint32_t code) {
  return name + " (OS error: " +
         platform::formatOSError(static_cast<int>(code), platform::kWin32MessageModule, false) +
         ")";
}

void* openFromProgramFolder(const std::string& fileName) {
  // Never a search path: only the program's own folder.
  const std::string path = platform::ExecutableFolder() + "/" + fileName;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

constexpr const char* kExchangeLibrary = "Ulvast.dll";

}  // namespace

int getFileSystemType(VFileName name, bool rootWithSeparator) {
  const std::string root = rootOf(name.GetName().c_str());
  const std::string query = rootWithSeparator && !root.empty() && root != "/" ? root + "\\" : root;
  std::lock_guard<std::mutex> lock(g_fileSystemMutex);
  if (query.empty()) {
    g_fileSystemRoot.clear();
    g_fileSystemCode = 1;
    return 1;
  }
  if (query == g_fileSystemRoot) return g_fileSystemCode;
  g_fileSystemRoot = query;
  const std::string hostPath = hostPathOf(root + "\\");
  struct statfs status {};
  if (hostPath.empty() || statfs(hostPath.c_str(), &status) != 0) {
    g_fileSystemCode = 0;
  } else {
    const long type = static_cast<long>(status.f_type);
    g_fileSystemCode = type == kMsdosMagic || type == kExfatMagic ? 1 : 2;
  }
  return g_fileSystemCode;
}

int CreateDir(const std::string& path) {
  std::string text = path;
  while (!text.empty() && isSeparator(text.back())) text.pop_back();
  const std::string root = rootOf(text);
  const size_t rootLength = root == "/" ? 1 : root.size() + (root.empty() ? 0 : 1);
  if (text.size() <= rootLength || text.find_first_not_of("\\/", rootLength) == std::string::npos)
    return 0;
  const size_t lastSeparator = text.find_last_of("\\/");
  if (lastSeparator != std::string::npos && lastSeparator >= rootLength) {
    const int parent = CreateDir(text.substr(0, lastSeparator + 1));
    if (parent < 0) return parent;
  }
  const std::string hostPath = hostPathOf(text);
  if (hostPath.empty()) {
    trace("CreateDir", __LINE__, "ERROR: Unable to create directory [" + path + "]");
    return -1;
  }
  if (mkdir(hostPath.c_str(), 0777) == 0) return 1;
  if (errno == EEXIST) {
    trace("CreateDir", __LINE__, "ERROR: Directory already exists [" + path + "]");
    return 0;
  }
  trace("CreateDir", __LINE__, "ERROR: Unable to create directory [" + path + "]");
  return -1;
}

void setPermissions(const std::string& path, const std::vector<std::string>& trustees) {
  const char* const function = "setPermissions() ";
  try {
    std::vector<Trustee> resolved;
    for (const std::string& name : trustees) {
      Trustee trustee{};
      if (!lookUpTrustee(name, trustee))
        raisePermissions(
            msg::kPermissionsTrusteeUnknown,
            {function, path,
             platform::formatOSError(kWin32NoneMapped, platform::kWin32MessageModule, false)});
      const bool seen = std::any_of(resolved.begin(), resolved.end(), [&](const Trustee& t) {
        return t.tag == trustee.tag && t.id == trustee.id;
      });
      if (!seen) resolved.push_back(trustee);
    }
    const std::string hostPath = hostPathOf(path);
    acl_t acl = acl_init(static_cast<int>(resolved.size()) + 4);
    // acl_create_entry may move the list, so the guard follows the variable.
    struct AclGuard {
      acl_t& acl;
      ~AclGuard() {
        if (acl != nullptr) acl_free(acl);
      }
    } guard{acl};
    bool built = acl != nullptr && addEntry(acl, ACL_USER_OBJ, nullptr, true) &&
                 addEntry(acl, ACL_GROUP_OBJ, nullptr, false) &&
                 addEntry(acl, ACL_OTHER, nullptr, false) && addEntry(acl, ACL_MASK, nullptr, true);
    for (const Trustee& trustee : resolved)
      built = built && addEntry(acl, trustee.tag, &trustee.id, true);
    if (!built)
      raisePermissions(msg::kPermissionsTrusteeUnknown,
                       {function, path, platform::formatOSError(errno)});
    if (hostPath.empty() || acl_set_file(hostPath.c_str(), ACL_TYPE_ACCESS, acl) != 0)
      raisePermissions(
          msg::kPermissionsNotSet,
          {function, path, platform::formatOSError(hostPath.empty() ? ENOENT : errno)});
    struct stat status {};
    if (stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        acl_delete_def_file(hostPath.c_str()) != 0)
      raisePermissions(msg::kPermissionsDefaultsNotRemoved,
                       {function, platform::formatOSError(errno)});
  } catch (const VI18NError&) {
    throw;
  } catch (...) {
    throw tracedI18NError(
        __FILE__, "setPermissions", __LINE__,
        VI18NError(facility::kUtil, msg::kUnexpectedError, VI18NError::Parameter(function)));
  }
}

bool fileExistsUtf8(const std::string& path) {
  if (!csl::isValidUtf8(path))
    throw tracedI18NError(
        __FILE__, "fileExistsUtf8", __LINE__,
        VI18NError(facility::kVss, msg::kCharsetConversionFailed, VI18NError::Parameter(path)));
  const std::string hostPath = hostPathOf(path);
  if (hostPath.empty()) return false;
  // Only "*" and "?" are wildcards of the Windows form; "[" stands for itself.
  std::string pattern;
  for (char c : hostPath) {
    if (c == '[' || c == ']' || c == '\\') pattern += '\\';
    pattern += c;
  }
  glob_t found{};
  const int result = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
  globfree(&found);
  return result == 0;
}

std::string getSystemRoot() {
  std::lock_guard<std::mutex> lock(g_systemRootMutex);
  if (!g_systemRoot.empty()) return g_systemRoot;
  std::string directory = platform::WindowsDirectorySetting();
  // This platform's environment rarely names the Windows directory; when it
  // does, it wins as it would on Windows.
  if (std::getenv("SystemRoot") != nullptr) {
    std::string expanded = "%SystemRoot%";
    std::string error;
    if (!expandVariable(expanded, error))
      throw tracedI18NError(__FILE__, "getSystemRoot", __LINE__,
                            VI18NError(facility::kUtil, msg::kWindowsDirectoryExpanded,
                                       VI18NError::Parameter(error)));
    if (!platform::EqualsIgnoringCase(expanded, directory)) {
      VI18NError(facility::kUtil, msg::kWindowsDirectoryExpanded, csl::kSeverityInformation,
                 VI18NError::Parameter(expanded))
          .Log();
      directory = expanded;
    }
  }
  g_systemRoot = directory;
  return g_systemRoot;
}

void resetSystemHelperCaches() {
  {
    std::lock_guard<std::mutex> lock(g_systemRootMutex);
    g_systemRoot.clear();
  }
  std::lock_guard<std::mutex> lock(g_fileSystemMutex);
  g_fileSystemRoot.clear();
  g_fileSystemCode = 0;
}

bool expandVariable(std::string& text, std::string& error) {
  if (text.empty()) {
    error = "variable has no value";
    return false;
  }
  error.clear();
  bool dotLast = false;
  size_t flag = text.find('/');
  if (flag != std::string::npos) {
    const char letter = flag + 1 < text.size() ? text[flag + 1] : '\0';
    if (letter != 's' && letter != 'S') {
      error = std::string("unsupported flag \"/") + letter + "\"";
      return false;
    }
    dotLast = true;
    text.erase(flag, 2);
    text = trim(text);
    // One flag is the supported form: a further one is refused.
    if ((flag = text.find('/', std::min(flag, text.size()))) != std::string::npos) {
      const char second = flag + 1 < text.size() ? text[flag + 1] : '\0';
      error = std::string("unsupported flag \"/") + second + "\"";
      return false;
    }
  }
  if (!text.empty() && text[0] == '\\') {
    text = "*:" + text;
  } else if (!text.empty() && text[0] == '%') {
    const size_t close = text.find('%', 1);
    if (close == std::string::npos) {
      error = "unsupported variable format \"%" + text.substr(1) + "\"";
      return false;
    }
    const std::string name = text.substr(1, close - 1);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') {
      error = "unsupported environment variable \"" + name + "\"";
      return false;
    }
    text = value + text.substr(close + 1);
  }
  text = trim(text);
  if (dotLast) {
    if (text.empty() || !isSeparator(text.back())) text += '\\';
    text += '.';
  }
  return true;
}

ShareConnection::~ShareConnection() {
  if (connected) platform::CancelConnection(remotePath);
}

void connectShare(ShareConnection& connection, const std::string& remotePath,
                  const std::string& user, const std::string& domain, const std::string& password) {
  if (connection.connected) return;
  std::string path = remotePath;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  connection.remotePath = path;
  const std::string account = (domain.empty() ? std::string("localhost") : domain) + "\\" + user;
  if (csl::TraceCategory::ENTER) {
    // Never the password.
    csl::OVTrace trace;
    trace.Begin(__FILE__, "connectShare", __LINE__)
        << " remote[" << path << "] user[" << account << "]";
  }
  const uint32_t result = platform::AddConnection("", path, account, password);
  if (result != platform::kWin32Success)
    throw tracedI18NError(
        __FILE__, "connectShare", __LINE__,
        VI18NError(facility::kUtil, msg::kShareConnectFailed, VI18NError::Parameter(path),
                   VI18NError::Parameter(platform::formatOSError(
                       static_cast<int>(result), platform::kWin32MessageModule, false))));
  connection.connected = true;
}

void SetServiceWaitHooks(ServiceWaitHooks hooks) {
  std::lock_guard<std::mutex> lock(g_serviceHooksMutex);
  g_serviceHooks = std::move(hooks);
}

int startService(const std::string& name, bool startIfNotRunning, VProgress* progress,
                 VI18NError* errors) {
  constexpr uint32_t kStartLimitMs = 15000;
  constexpr uint32_t kSettleMs = 2000;
  const ServiceWaitHooks hooks = serviceHooks();
  int result = kServiceManagerUnavailable;
  VI18NError failure;
  bool failed = false;
  auto fail = [&](int number, const std::string& parameter) {
    failure = VI18NError(facility::kUtil, number, VI18NError::Parameter(parameter));
    failed = true;
  };
  bool progressUsed = false;
  do {
    const bool invalidName = name.empty() || name.find_first_of("\\/") != std::string::npos;
    auto service = invalidName ? std::nullopt : platform::FindService(name);
    if (!service) {
      result = kServiceAbsent;
      fail(msg::kServiceOpenFailed,
           describeWin32(name, invalidName ? platform::kWin32InvalidName
                                           : platform::kWin32ServiceDoesNotExist));
      break;
    }
    result = kServiceUnreadable;
    auto query = [&]() {
      service = platform::FindService(name);
      if (!service)
        fail(msg::kServiceStatusUnreadable,
             describeWin32(name, platform::kWin32ServiceDoesNotExist));
      return service.has_value();
    };
    if (service->state != platform::kServiceRunning) {
      result = kServiceNotRunning;
      if (startIfNotRunning) {
        if (progress != nullptr) {
          progressUsed = true;
          progress->showMessage(msg::kServiceStartBegins, {name}, false);
        }
        const bool paused = service->state == platform::kServicePaused;
        const uint32_t code =
            paused ? platform::ContinueTableService(name) : platform::StartTableService(name);
        if (code != platform::kWin32Success) {
          fail(paused ? msg::kServiceContinueFailed : msg::kServiceStartFailed,
               describeWin32(name, code));
          break;
        }
        if (!query()) break;
        const uint64_t start = hooks.now();
        uint64_t lastProgress = start;
        // The table's services report no checkpoints and no wait hint, so a
        // start that stays pending stalls at the first poll without progress.
        const uint64_t waitHint = 0;
        while (service->state == platform::kServiceStartPending) {
          const uint64_t now = hooks.now();
          if (progress != nullptr)
            progress->showMessage(msg::kServiceStartWaiting,
                                  {name, static_cast<int>((now - start) / 1000)}, false);
          if (now - start > kStartLimitMs) {
            if (errors != nullptr)
              *errors = VI18NError(facility::kUtil, msg::kServiceStartTimedOut,
                                   VI18NError::Parameter(name));
            break;
          }
          if (now - lastProgress > waitHint) {
            if (errors != nullptr)
              *errors = VI18NError(facility::kUtil, msg::kServiceStartStalled,
                                   VI18NError::Parameter(name));
            break;
          }
          hooks.sleep(std::clamp<uint32_t>(waitHint / 10, 1000, 10000));
          if (!query()) break;
        }
        if (failed) break;
      }
    }
    if (service->state == platform::kServiceRunning) {
      hooks.sleep(kSettleMs);
      result = kServiceIsRunning;
    } else if (!startIfNotRunning && service->startType == platform::kServiceDisabled) {
      result = kServiceIsDisabled;
    }
  } while (false);
  if (failed && errors != nullptr) *errors = failure;
  if (progressUsed) {
    progress->ShowMessage(msg::kAgentText);
    progress->ClearLine();
  }
  return result;
}

std::string GetExchangeServerVersion(const std::string& server) {
  bool comReady = false;
  comInitialize(comReady, 0x2 /* COINIT_APARTMENTTHREADED */);
  std::unique_ptr<VI18NError> kept;
  auto keep = [&](VI18NError error) {
    csl::traceThrownError(__FILE__, "GetExchangeServerVersion", __LINE__, error);
    if (!kept) kept = std::make_unique<VI18NError>(error);
  };
  const OutsideLibraryOpener opener = g_libraryOpener.load();
  void* library = (opener != nullptr ? opener : openFromProgramFolder)(kExchangeLibrary);
  void* object = nullptr;
  using Create = void* (*)();
  using Delete = void (*)(void*);
  using Version = const char* (*)(void*, const char*);
  using FirstError = const char* (*)(void*);
  Delete destroy = nullptr;
  std::string version;
  try {
    if (library == nullptr) {
      keep(VI18NError(facility::kUtil, msg::kLibraryLoadFailed, csl::kSeverityFatal,
                      VI18NError::Parameter(kExchangeLibrary)));
    } else {
      const auto create = reinterpret_cast<Create>(dlsym(library, "create_exchange_object"));
      destroy = reinterpret_cast<Delete>(dlsym(library, "delete_exchange_object"));
      const auto query = reinterpret_cast<Version>(dlsym(library, "exchange_server_version"));
      const auto firstError = reinterpret_cast<FirstError>(dlsym(library, "exchange_first_error"));
      object = create != nullptr ? create() : nullptr;
      if (object == nullptr) {
        keep(VI18NError(facility::kExma, msg::kExchangeObjectNotCreated, csl::kSeverityFatal));
      } else {
        std::string name = server;
        if (name.empty()) {
          const int error = getComputerName(name, ComputerNameNetBIOS, true);
          if (error != 0)
            keep(VI18NError(facility::kUtil, msg::kComputerNameUnreadable,
                            VI18NError::Parameter(platform::formatOSError(error))));
          else
            name.erase(0, 2);
        }
        if (!kept) {
          const char* text = query != nullptr ? query(object, name.c_str()) : nullptr;
          if (text != nullptr) {
            version = text;
          } else {
            const char* recorded = firstError != nullptr ? firstError(object) : nullptr;
            keep(VI18NError(facility::kUtil, msg::kExchangeVersionUnknown, csl::kSeverityFatal,
                            VI18NError::Parameter(recorded != nullptr ? recorded : "")));
          }
        }
      }
    }
  } catch (const VI18NError& error) {
    keep(error);
  } catch (...) {
    keep(VI18NError(facility::kUtil, msg::kUnexpectedError,
                    VI18NError::Parameter("GetExchangeServerVersion")));
  }
  if (object != nullptr && destroy != nullptr) destroy(object);
  if (library != nullptr && dlclose(library) != 0 && !kept)
    keep(VI18NError(facility::kUtil, msg::kLibraryFreeFailed,
                    VI18NError::Parameter("GetExchangeServerVersion")));
  if (comReady) comUninitialize();
  if (kept) throw VI18NError(*kept);
  return version;
}

void SetOutsideLibraryOpener(OutsideLibraryOpener opener) { g_libraryOpener.store(opener); }
