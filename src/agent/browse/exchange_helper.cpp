#include "agent/browse/exchange_helper.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "agent/browse/plugin_top_level.h"
#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/process/process_manager.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "jobsupport/process_index.h"
#include "management/enumerations/process_enumerations.h"
#include "ovccl/encoding.h"
#include "ovccl/path_utils.h"
#include "ovccl/string_utils.h"
#include "platform/library_loader.h"
#include "plugins/host/exchange_libraries.h"
#include "plugins/host/plugin_codes.h"
#include "soapH.h"
#include "system/helpers/file_services.h"

namespace vorm {
namespace {

constexpr char kRequiredMapiVersion[] = "4201332";
constexpr int kSlotCount = 10;
constexpr int kSlotCode = 13110;
constexpr int kSlotAccount = 13140;
constexpr int kSlotPassword = 13150;
constexpr int kSlotDomain = 13160;
constexpr int kSlotProfile = 13170;
constexpr int kJobExchServer = 1034;
constexpr int kJobExchMapiServer = 1040;
constexpr int kVerifyChecks = 5;

// The entry points of the MAPI library; an unbound one counts as failing.
struct MapiEntries {
  void* (*create)() = nullptr;
  bool (*created)() = nullptr;
  int (*verify)(void*, const char*, const char*, const char*, const char*, const char*, const char*,
                int32_t*, int32_t*) = nullptr;
  const char* (*version)(void*) = nullptr;
  void (*destroy)(void*) = nullptr;

  static MapiEntries bound() {
    MapiEntries entries;
    const std::optional<PLUGIN_INFO_OLD> record = findExchangeLibrary(kExchangeMapiLibrary);
    if (!record || record->status != 0 || record->handle == nullptr) return entries;
    auto entry = [&](const char* name) { return platform::GetProcAddress(record->handle, name); };
    entries.create = reinterpret_cast<decltype(create)>(entry("exchmapi_create_object_impl"));
    entries.created =
        reinterpret_cast<decltype(created)>(entry("exchmapi_is_exchange_object_created_impl"));
    entries.verify = reinterpret_cast<decltype(verify)>(entry("exchmapi_verify_profile_impl"));
    entries.version = reinterpret_cast<decltype(version)>(entry("exchmapi_get_version_impl"));
    entries.destroy = reinterpret_cast<decltype(destroy)>(entry("exchmapi_delete_object_impl"));
    return entries;
  }
};

// One MAPI object for one probe: made and checked, its queued log written
// out after a failure, deleted on every exit.
class MapiObject {
 public:
  MapiObject() : entries_(MapiEntries::bound()) {
    if (entries_.create != nullptr) handle_ = entries_.create();
    if (handle_ == nullptr) throw std::runtime_error("Failed to create MAPI object.");
    if (entries_.created == nullptr || !entries_.created())
      throw std::runtime_error("Failed to create MAPI COM wrapper.");
  }
  ~MapiObject() {
    if (failed_) {
      flushExchangeLogObjects(handle_, 41);
      flushExchangeLogObjects(handle_, 40);
    }
    if (entries_.destroy != nullptr) entries_.destroy(handle_);
  }
  MapiObject(const MapiObject&) = delete;
  MapiObject& operator=(const MapiObject&) = delete;

  const MapiEntries& entries() const { return entries_; }
  void* handle() const { return handle_; }
  void failed() { failed_ = true; }

 private:
  MapiEntries entries_;
  void* handle_ = nullptr;
  bool failed_ = false;
};

constexpr int32_t kVerifyFull = 2;
constexpr uint32_t kMapiVerifyOperation = 19;
constexpr char kVerificationTask[] = "vexMore";

// The libraries take texts in the ANSI code page.
std::string Ansi(const std::string& text) { return ovccl::Encoding{false, 8}.fromUTF8(text); }

// What a failed MAPI call leaves in the log: the error as raised, or one
// that names the operation when the exception carries nothing readable.
void LogMapiFailure(const char* operation) {
  using Parameter = VI18NError::Parameter;
  VI18NError error;
  try {
    throw;
  } catch (VI18NError* raised) {
    error = *raised;
    delete raised;
  } catch (const VI18NError& raised) {
    error = raised;
  } catch (VError* raised) {
    error = VI18NError(facility::kVadi, msg::kExceptionText,
                       Parameter(std::string(raised->GetStringArg().c_str())));
    delete raised;
  } catch (const std::exception& raised) {
    error = VI18NError(facility::kVadi, msg::kExceptionText, Parameter(raised.what()));
  } catch (...) {
    error = VI18NError(facility::kVadi, msg::kUnexpectedError, Parameter(operation));
  }
  error.Log(nullptr, "");
}

// A value that would change the tool's arguments once quoted on its command
// line is refused before anything starts.
void RefuseBreakingValue(const std::string& value, const char* field) {
  if (value.find_first_of(std::string("\"\r\n\0", 4)) != std::string::npos)
    throw PelmarException(-Status::BAD_PARAMETER_VALUE, field);
}

std::optional<int> FindMapiSlot(const VTaskData& global) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    std::string code;
    if (global.GetValue(kSlotCode + slot, code) == 0) continue;
    if (string2code(code) == ExchangeHelper::kPluginExchMapi) return slot;
  }
  return std::nullopt;
}

}  // namespace

ExchangeHelper::ExchangeHelper() { bindExchangeLibraries(); }

ExchangeHelper::~ExchangeHelper() { releaseExchangeLibraries(); }

ExchangeHelper::MapiScope::MapiScope(ExchangeHelper& helper)
    : helper_(helper), guard_(helper.lock_), previous_(helper.pluginCode_) {
  helper_.pluginCode_ = kPluginExchMapi;
}

ExchangeHelper::MapiScope::~MapiScope() {
  if (previous_ == kPluginExch || previous_ == kPluginExchMapi) helper_.pluginCode_ = previous_;
}

std::string ExchangeHelper::exchangeMapiServerName(const AgentInfo& info) {
  const MapiScope scope(*this);
  return getExchangeServerName(info);
}

bool ExchangeHelper::loadLibraries(const AgentInfo& info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto usable = [](const char* name, const char* version, const std::string& severity) {
    if (!checkExchangeLibrary(name, version, false, severity)) return false;
    const std::optional<PLUGIN_INFO_OLD> record = findExchangeLibrary(name);
    return record && record->status == 0;
  };
  const bool exch = usable(kExchangeLibrary, nullptr, "");
  const bool mapi = usable(kExchangeMapiLibrary, kRequiredMapiVersion, "E");
  getExchangeServerName(info);
  return exch && mapi;
}

int32_t ExchangeHelper::isMAPIAvailable(const AgentInfo& info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    const std::string server = getExchangeServerName(info);
    MapiObject object;
    try {
      std::string user, domain, password, profile;
      if (!loadMAPIConfiguration(info, user, domain, password, profile)) return 0;
      if (object.entries().verify == nullptr) return 0;
      int32_t success = 0;
      int32_t passed = 0;
      object.entries().verify(object.handle(), server.c_str(), "", profile.c_str(), user.c_str(),
                              domain.c_str(), password.c_str(), &success, &passed);
      return success != 0 && passed > 4 ? 1 : 0;
    } catch (...) {
      object.failed();
      throw;
    }
  } catch (...) {
    csl::deleteThrownErrorPointer();
    return 0;
  }
}

int32_t ExchangeHelper::getExchangeVersion() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    MapiObject object;
    try {
      const char* text =
          object.entries().version != nullptr ? object.entries().version(object.handle()) : nullptr;
      return parseExchangeMajorVersion(text != nullptr ? text : "");
    } catch (...) {
      object.failed();
      throw;
    }
  } catch (...) {
    csl::deleteThrownErrorPointer();
    return -1;
  }
}

std::string ExchangeHelper::getExchangeServerName(const AgentInfo& info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!serverName_.empty()) return serverName_;
  std::optional<std::string> preferred;
  ParentAgentFacts facts;
  if (info.getParentFacts(facts) && facts.kind == 1) preferred = facts.virtualServerName;
  const bool mapi = pluginCode_ == kPluginExchMapi;
  std::vector<std::string> candidates;
  browsePluginTopLevel(info, mapi ? "EXCHMAPI" : "EXCH", pluginCode_,
                       mapi ? "$EXCHMAPI$:\\*.*" : "$EXCH$:\\*.*",
                       [&](const Plugins::BrowseItem& item) {
                         std::string name;
                         bool counts = true;
                         for (const Plugins::BrowseName& entry : item.names) {
                           if (entry.kind != 0) continue;
                           name = entry.text;
                           if (preferred && ovccl::string::icompare(entry.text, *preferred) != 0)
                             counts = false;
                         }
                         if (counts) candidates.push_back(name);
                         return true;
                       });
  if (candidates.size() == 1) serverName_ = candidates.front();
  return serverName_;
}

int32_t ExchangeHelper::testPermissions(const AgentInfo& info, agentdata__Credentials credentials,
                                        std::vector<agentdata__Pair>& permissions) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    const std::string server = getExchangeServerName(info);
    std::optional<MapiObject> object;
    try {
      object.emplace();
    } catch (...) {
      csl::deleteThrownErrorPointer();
      throw PelmarException(-Status::MAPI_PROFILE_VERIFY_FAILED);
    }
    try {
      const std::string user = Ansi(credentials.username);
      const std::string domain = Ansi(credentials.domain);
      const std::string password = Ansi(credentials.password);
      const std::string profile = Ansi(credentials.profile);
      int32_t success = 0;
      int32_t passed = 0;
      if (object->entries().verify != nullptr) {
        object->entries().verify(object->handle(), server.c_str(), "", profile.c_str(),
                                 user.c_str(), domain.c_str(), password.c_str(), &success, &passed);
      }
      for (int32_t check = 0; check < kVerifyChecks; ++check) {
        agentdata__Pair& pair =
            permissions.emplace_back(MAPIVerifyCheck::to_str(check), boolToString(check < passed));
        pair.localizeField = true;
        pair.localizeValue = true;
      }
      return passed >= kVerifyChecks ? 0 : Status::MAPI_PROFILE_VERIFY_INSUFFICIENT;
    } catch (...) {
      object->failed();
      throw;
    }
  } catch (...) {
    LogMapiFailure("vorm::ExchangeHelper::testPermissions");
    throw PelmarException(-Status::MAPI_PROFILE_VERIFY_FAILED);
  }
}

int32_t ExchangeHelper::runVerificationTool(AgentInfo& info, int32_t verifyType,
                                            agentdata__Credentials credentials, int32_t& processId,
                                            csl::ProcessManager* index) {
  if (credentials.username.empty() || credentials.profile.empty())
    throw PelmarException(-Status::INVALID_CREDENTIALS);
  RefuseBreakingValue(credentials.username, "username");
  RefuseBreakingValue(credentials.profile, "profile");
  RefuseBreakingValue(credentials.domain, "domain");
  const std::string server = getExchangeServerName(info);
  RefuseBreakingValue(server, "server");
  const std::string user = Ansi(credentials.username);
  const std::string domain = Ansi(credentials.domain);
  const std::string password = Ansi(credentials.password);
  const std::string profile = Ansi(credentials.profile);

  // The tool's own switches, each value one argument: nothing in a value
  // can reach a shell or split into another switch.
  const std::string tool =
      ovccl::joinPath(ovccl::joinPath(info.getAgentDirectory(), "bin32", ovccl::kHostPathSeparator),
                      "Vexmore.exe", ovccl::kHostPathSeparator);
  std::vector<std::string> arguments = {tool, "/s", server, "/u", user, "/r", profile};
  if (!password.empty()) arguments.insert(arguments.end(), {"/p", password});
  if (!domain.empty()) arguments.insert(arguments.end(), {"/d", domain});
  if (verifyType == kVerifyFull) arguments.push_back("/a");
  arguments.push_back("/i");

  // The account logs on with the names as the host knows them.
  const RunAsCredentials account{credentials.username, credentials.password, credentials.domain};
  ProcessManagerOptions options;
  options.index = index;
  const ProcessManager processes(&info, options);
  const uint32_t started =
      processes.LaunchAndRegister(std::move(arguments), &account, [](csl::PROCESS_INFO& entry) {
        entry.operation = kMapiVerifyOperation;
        csl::StoreText(entry.taskName, kVerificationTask, 512);
        entry.state = csl::kProcessLaunch;
      });
  if (started == 0) throw PelmarException(-Status::START_JOB_FAILED);
  processId = static_cast<int32_t>(started);
  return 0;
}

bool ExchangeHelper::loadMAPIConfiguration(const AgentInfo& info, std::string& user,
                                           std::string& domain, std::string& password,
                                           std::string& profile) {
  const std::unique_ptr<VTaskData> global = info.loadGlobalConfiguration();
  const std::optional<int> slot = FindMapiSlot(*global);
  if (!slot) return false;
  global->GetValue(kSlotAccount + *slot, user);
  global->GetValue(kSlotDomain + *slot, domain);
  global->GetEncryptedValue(kSlotPassword + *slot, password);
  global->GetValue(kSlotProfile + *slot, profile);
  return true;
}

std::string ExchangeHelper::getStoredMapiPassword(const AgentInfo& info) {
  std::string user, domain, password, profile;
  if (!loadMAPIConfiguration(info, user, domain, password, profile)) return std::string();
  return password;
}

std::string getJobExchangeServer(const AgentInfo& info, const std::string& job, int32_t type) {
  int key = 0;
  if (type == 7) key = kJobExchServer;
  if (type == 8) key = kJobExchMapiServer;
  if (key == 0) return std::string();
  const std::unique_ptr<VTaskData> data = info.loadTaskData(info.getJobFilePath(job));
  std::string server;
  if (data) data->GetValue(key, server);
  return server;
}

int32_t parseExchangeMajorVersion(const std::string& version) {
  const size_t dot = version.find('.');
  if (dot == std::string::npos) return -1;
  if (dot < 2) throw std::invalid_argument("Exchange version " + version);
  const std::string major = version.substr(dot - 2, 2);
  if (major.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument("Exchange version " + version);
  return std::stoi(major);
}

bool isExchange2010MapiPresent() {
  try {
    if (!checkExchangeLibrary(kExchangeMapiLibrary, kRequiredMapiVersion, false, "")) return false;
    return parseExchangeMajorVersion(GetExchangeServerVersion("")) == 14;
  } catch (...) {
    csl::deleteThrownErrorPointer();
    return false;
  }
}

}  // namespace vorm
