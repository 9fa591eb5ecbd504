#include "agent/config/agent_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "agent/config/pelmar_exception.h"
#include "csl/agent_registry.h"
#include "csl/agent_utils.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "jobsupport/install_kit_version.h"
#include "ovccl/path_utils.h"
#include "plugins/plugins.h"
#include "system/helpers/win_version.h"
#include "vault/rpc_client.h"
#include "vault/session/prs.h"

namespace vorm {

namespace {

constexpr uint32_t kStartApiVersion = 8;
constexpr int kClusterPluginCode = 7;
constexpr int kAgentTypeKey = 214;  // "AgentType"
constexpr int kMinAgentType = 1;
constexpr int kMaxAgentType = 10;
constexpr int kOsKind64 = 17;
constexpr int kOsKind32 = 11;
constexpr size_t kNameBufferSize = 80;
constexpr int16_t kBuiltInMajor = 8;
constexpr int16_t kBuiltInMinor = 6;
constexpr int16_t kBuiltInPatch = 0;
constexpr char kBuiltInVersionText[] = "8.60.8791";
constexpr int kArchitecture64 = 2;

std::atomic<bool> g_consoleApiVersion6Accepted{false};
std::atomic<ParentAgentReader> g_parentAgentReader{nullptr};

// The name and its suffix in the folder, built in one allocation.
std::string Joined(const std::string& folder, std::string_view name, std::string_view suffix = {}) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size() + suffix.size());
  path += folder;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') path += '/';
  path += name;
  path += suffix;
  return path;
}

// The job's name, refused when it would leave the configuration folder or
// become a pattern.
std::string CheckedJobName(const std::string& job) {
  std::string name = jobNameFromPath(job);
  if (!csl::checkJobName(name)) throw PelmarException(-602);
  return name;
}

bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string HostName() {
  char buffer[kNameBufferSize] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
  buffer[kNameBufferSize - 1] = '\0';
  return buffer;
}

}  // namespace

AgentInfo::AgentInfo(Agent* parent, std::string configurationFolder)
    : configurationFolder_(std::move(configurationFolder)),
      parent_(parent),
      currentLimits_{{kApiVorm, kStartApiVersion}, {kApiVorn, kStartApiVersion}},
      maximumLimits_{{kApiVorm, kStartApiVersion}, {kApiVorn, kStartApiVersion}} {}

AgentInfo::AgentInfo(std::string configurationFolder)
    : AgentInfo(nullptr, std::move(configurationFolder)) {}

AgentInfo::~AgentInfo() = default;

std::string AgentInfo::getConfigDirectory() const { return configurationFolder_; }

std::string AgentInfo::getAgentDirectory() const {
  std::call_once(agentDirectoryOnce_, [this] { getAgentDirectoryCached(agentDirectory_); });
  return agentDirectory_;
}

std::string AgentInfo::PathInConfiguration(const std::string& name) const {
  return Joined(configurationFolder_, name);
}

std::string AgentInfo::getGlobalConfigPath() const { return PathInConfiguration("Global.wyvc"); }

std::string AgentInfo::getJobFilePath(const std::string& job) const {
  // The name as given: a job id here would name another file.
  if (!csl::checkJobName(job)) throw PelmarException(-602);
  return Joined(configurationFolder_, job, ".wyvc");
}

std::string AgentInfo::getJobFolder(const std::string& job) const {
  return PathInConfiguration(CheckedJobName(job));
}

std::string AgentInfo::getScheduleConfigPath() const { return PathInConfiguration("Schedule.cfg"); }

std::string AgentInfo::getScheduleRunPath() const { return PathInConfiguration("Schedule.ran"); }

std::string AgentInfo::getUnsentEventsPath() const {
  std::string directory;
  ::getAgentDirectory(directory, false);
  return Joined(directory, "events.unsent");
}

std::unique_ptr<VTaskData> AgentInfo::loadTaskData(const std::string& path) const {
  auto data = std::make_unique<VTaskData>(path);
  if (data->LoadFromFile(path) == 1) return data;
  // Asked only after a failed load: a job list loads every job file.
  if (!ovccl::fileExists(path)) throw PelmarException(-602);
  return nullptr;
}

std::unique_ptr<VTaskData> AgentInfo::loadGlobalConfiguration() const {
  std::unique_ptr<VTaskData> data;
  try {
    data = loadTaskData(getGlobalConfigPath());
  } catch (...) {
    csl::deleteThrownErrorPointer();
    throw PelmarException(-15, getGlobalConfigPath());
  }
  if (!data) throw PelmarException(-15, getGlobalConfigPath());
  return data;
}

int AgentInfo::getAgentType() const {
  // Marked before it is read, so a failed read is not repeated.
  std::lock_guard<std::mutex> lock(agentTypeLock_);
  if (agentType_ != 0) return agentType_;
  agentType_ = kMinAgentType;
  std::unique_ptr<VTaskData> data = loadGlobalConfiguration();
  std::string text;
  if (data->GetValue(kAgentTypeKey, text) != 1 || !AllDigits(text)) return agentType_;
  const int value = std::atoi(text.c_str());
  if (value < kMinAgentType || value > kMaxAgentType)
    throw VI18NError(facility::kVadi, msg::kAgentTypeInvalid);
  agentType_ = value;
  return agentType_;
}

ComputerInfo* AgentInfo::getComputerInfo(ClientHandle* connection) const {
  std::call_once(computerInfoOnce_, [this, connection] {
    auto info = std::make_unique<ComputerInfo>();
    csl::platformTypeName(info->m_os, getOsKind());
    char buffer[kNameBufferSize] = {};
    GetComputerDomainName(buffer, sizeof buffer);
    info->m_domain = buffer;
    // A folder-built object has no agent to ask: the host names itself.
    info->m_hostName = HostName();
    info->m_hostNameAlias = info->m_hostName;
    char address[32] = {};
    if (connection != nullptr) clnt_getlocaladdress(connection, address, sizeof address);
    info->m_networkAddress = address;
    char osText[kNameBufferSize] = {};
    csl::copyOsVersionText(osText, sizeof osText);
    info->m_osVersion = osText;
    info->m_clientVersion = kBuiltInVersionText;
    computerInfo_ = std::move(info);
  });
  return computerInfo_.get();
}

std::string AgentInfo::getVersionText() const {
  std::call_once(versionTextOnce_, [this] {
    char text[16] = {};
    std::snprintf(text, sizeof text, "%d.%d%d", kBuiltInMajor, kBuiltInMinor, kBuiltInPatch);
    versionText_ = text;
  });
  return versionText_;
}

int AgentInfo::getOsKind() const {
  return osutils::WinVersion::instance().architectureClass == kArchitecture64 ? kOsKind64
                                                                              : kOsKind32;
}

void AgentInfo::getVersion(int16_t* major, int16_t* minor, int16_t* patch,
                           std::string* text) const {
  const auto reader = csl::InstallKitVersionReader::getInstance(getAgentDirectory());
  const bool fromKit = reader && reader->loaded;
  if (major != nullptr) *major = fromKit ? reader->major : kBuiltInMajor;
  if (minor != nullptr) *minor = fromKit ? reader->minor : kBuiltInMinor;
  if (patch != nullptr) *patch = fromKit ? reader->revision : kBuiltInPatch;
  if (text != nullptr) *text = fromKit ? reader->versionText : kBuiltInVersionText;
}

int AgentInfo::setLimit(int kind, uint32_t requested, uint32_t* accepted) {
  if (kind == kApiUnknown) throw PelmarException(-19);
  std::lock_guard<std::mutex> lock(limitsLock_);
  const auto current = currentLimits_.find(kind);
  if (current == currentLimits_.end()) throw PelmarException(-20);
  const uint32_t maximum = maximumLimits_.at(kind);
  if (requested < current->second || (current->second < requested && requested <= maximum))
    current->second = requested;
  if (accepted != nullptr) *accepted = current->second;
  return current->second < requested ? 21 : 0;
}

std::map<int, uint32_t> AgentInfo::getCurrentLimits() const {
  std::lock_guard<std::mutex> lock(limitsLock_);
  return currentLimits_;
}

std::map<int, uint32_t> AgentInfo::getMaximumLimits() const { return maximumLimits_; }

bool AgentInfo::isClusterPluginAvailable(bool* registered, bool* available) const {
  std::lock_guard<std::mutex> lock(pluginLock_);
  IPlugins& plugins = IPlugins::instance();
  bool result = true;
  try {
    std::string directory;
    ::getAgentDirectory(directory, false);
    const bool isRegistered = plugins.isPluginRegistered(directory, kClusterPluginCode);
    if (registered != nullptr) *registered = isRegistered;
    if (isRegistered) {
      plugins.loadPlugin(kClusterPluginCode);
      if (available != nullptr) *available = true;
    }
  } catch (VError* error) {
    delete error;
    result = false;
  } catch (...) {
    result = false;
  }
  try {
    plugins.unloadPlugin(kClusterPluginCode);
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
  return result;
}

void installParentAgentReader(ParentAgentReader reader) { g_parentAgentReader.store(reader); }

bool AgentInfo::getParentFacts(ParentAgentFacts& facts) const {
  const ParentAgentReader reader = g_parentAgentReader.load();
  if (parent_ == nullptr || reader == nullptr) return false;
  facts = ParentAgentFacts();
  reader(*parent_, facts);
  return true;
}

bool AgentInfo::isApplianceImage() const { return ::isApplianceImage(); }

bool AgentInfo::isVSphereAppliance() const { return agentFileExists("vsphere_appl"); }

std::string jobNameFromPath(const std::string& text) {
  std::string name = text;
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t colon = name.rfind(':');
  if (colon != std::string::npos) name.erase(colon);
  return name;
}

void GetInternalIpAddresses(std::set<std::string>& addresses) {
  addresses.clear();
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr && text[0] != '\0')
      addresses.insert(text);
  }
  freeifaddrs(list);
}

void GetBindingAddresses(const AgentInfo& info, std::set<std::string>& addresses) {
  addresses.clear();
  bool registered = false;
  bool available = false;
  if (!info.isClusterPluginAvailable(&registered, &available) || !registered || !available) {
    addresses = {"127.0.0.1", ""};
    return;
  }
  std::set<std::string> local;
  GetInternalIpAddresses(local);
  std::string configured;
  if (GetAgentDirectory("pelmarbindingaddresses", configured, std::string()) <= 0) {
    addresses = std::move(local);
    return;
  }
  configured.erase(
      std::remove_if(configured.begin(), configured.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
      configured.end());
  std::set<std::string> wanted;
  size_t start = 0;
  while (start <= configured.size()) {
    const size_t end = configured.find_first_of(",;", start);
    const std::string piece =
        configured.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) wanted.insert(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (wanted.count("0.0.0.0") != 0) {
    addresses = {"0.0.0.0"};
    return;
  }
  for (const std::string& address : wanted)
    if (local.count(address) != 0) addresses.insert(address);
}

bool consoleApiVersion6Accepted() { return g_consoleApiVersion6Accepted.load(); }

void setConsoleApiVersion6Accepted() { g_consoleApiVersion6Accepted.store(true); }

void noteConsoleApiVersion(int kind, uint32_t version) {
  constexpr uint32_t kFirstAcceptedVersion = 6;
  if (kind == AgentInfo::kApiVorm && version >= kFirstAcceptedVersion)
    setConsoleApiVersion6Accepted();
}

ScopedConsoleApiVersion6::ScopedConsoleApiVersion6(bool accepted)
    : previous_(g_consoleApiVersion6Accepted.exchange(accepted)) {}

ScopedConsoleApiVersion6::~ScopedConsoleApiVersion6() {
  g_consoleApiVersion6Accepted.store(previous_);
}

bool osVersionCodeAbove4() { return getOSVersionCode() > 4; }

bool osVersionCodeAbove8() { return getOSVersionCode() > 8; }

}  // namespace vorm
