#include "agent/browse/feature_manager.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <locale>
#include <memory>
#include <set>

#include "agent/browse/exchange_helper.h"
#include "agent/browse/live_feature_dispatcher.h"
#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "csl/v_date_time.h"
#include "formats/task_data.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "ovccl/path_utils.h"
#include "soapH.h"
#include "system/helpers/system_state.h"
#include "system/helpers/win_version.h"
#include "vault/session/prs.h"

namespace vorm {
namespace {

constexpr int kFeatureUnknown = -8;
constexpr int kCannotQuerySystemState = -4;
constexpr int kApiVersionWithoutMode = 5;
constexpr int kVmGranularRestoreKey = 2064;
constexpr int kCustomOperation = 1;
constexpr int kNormalMode = 1;

// Feature id and whether a computed non-empty list may be kept; ids not
// listed are never kept.
constexpr std::pair<int32_t, bool> kFeatureTable[] = {
    {0, true},   {1, true},   {2, true},   {3, true},   {4, true},   {5, false},  {6, true},
    {7, true},   {8, true},   {9, false},  {10, true},  {11, true},  {12, true},  {13, true},
    {14, false}, {15, true},  {16, true},  {17, false}, {18, true},  {19, false}, {20, false},
    {21, false}, {22, false}, {23, true},  {24, true},  {25, false}, {26, true},  {27, true},
    {28, true},  {29, true},  {30, false}, {31, true},  {32, true},  {33, true},  {34, true},
    {35, true},  {36, true},  {37, true},  {38, true},  {39, true},  {40, true},  {41, true},
    {42, true},  {43, true},  {44, true},  {45, true},  {46, false}, {47, true},  {48, true},
    {49, true},  {50, true},  {52, false}};

// The management API version the console and the agent agreed on.
uint32_t ManagementApiVersion(const AgentInfo& info) {
  const std::map<int, uint32_t> limits = info.getCurrentLimits();
  const auto found = limits.find(AgentInfo::kApiVorm);
  return found == limits.end() ? 0 : found->second;
}

// Whether the agent's configuration file sets the normal management mode.
bool NormalManagementMode(const AgentInfo& info) {
  AgentConfigurationContext context(info.getConfigDirectory());
  return context.loadConfiguration("")->management.modeCode == kNormalMode;
}

std::string ZoneOffsetText() {
  const int minutes = refreshLocalZoneOffset();
  const int magnitude = minutes < 0 ? -minutes : minutes;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return text;
}

// File names in the folder whose extension matches without regard to case,
// in name order.
void AppendFiles(const std::string& folder, const std::string& extension,
                 std::vector<std::string>& items) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    std::string name = entry.path().filename().string();
    std::string suffix = entry.path().extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (suffix == extension) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  items.insert(items.end(), names.begin(), names.end());
}

}  // namespace

namespace browse {

FeatureManager::FeatureManager(const AgentInfo& info) : info_(info) {}

int FeatureManager::osVersionCode() const { return getOSVersionCode(); }

bool FeatureManager::isServer2008() const { return osutils::WinVersion::isWindowsServer2008(); }

int FeatureManager::getFeatureOptions(int32_t feature, std::vector<std::string>& items) {
  std::lock_guard<std::mutex> guard(lock_);
  if (cacheable_.empty()) {
    for (const auto& [id, keep] : kFeatureTable) cacheable_[id] = keep;
  }
  if (cacheable_[feature]) {
    const auto kept = optionCache_.find(feature);
    if (kept != optionCache_.end()) {
      items = kept->second;
      return 0;
    }
  }
  std::vector<std::string> computed;
  const int status = compute(feature, computed);
  if (status != 0) return status;
  if (cacheable_[feature] && !computed.empty()) optionCache_[feature] = computed;
  items = std::move(computed);
  return 0;
}

int FeatureManager::compute(int32_t feature, std::vector<std::string>& items) {
  using List = std::vector<std::string>;
  auto text = [](bool value) { return std::string(value ? "true" : "false"); };
  switch (feature) {
    case 0:
      items = {"BETTER"};
      return 0;
    case 1:
      items = {"NONE", "AES256"};
      return 0;
    case 2:
      items = {"NONE", "FILES", "DIRECTORIES", "SUMMARY"};
      return 0;
    case 3:
      items = {"BACKUP", "CUSTOM"};
      return 0;
    case 4:
      items = {"WEEKLY", "MONTHLY", "CUSTOM"};
      return 0;
    case 5:
      return customIdentifiers(items);
    case 6:
      items = {"FULL", "TRANSACTION_LOG", "DIFFERENTIAL"};
      return 0;
    case 7:
      items = {"FULL", "INCREMENTAL"};
      return 0;
    case 8:
      items = {"FULL", "INCREMENTAL", "DIFFERENTIAL"};
      return 0;
    case 9:
      items = {ZoneOffsetText()};
      return 0;
    case 10:
    case 12:
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
    case 23:
    case 29:
    case 31:
    case 32:
    case 33:
    case 34:
    case 37:
    case 39:
    case 40:
    case 41:
    case 42:
    case 44:
    case 45:
    case 47:
    case 49:
      items = {"true"};
      return 0;
    case 19: {
      if (ManagementApiVersion(info_) >= kApiVersionWithoutMode) return 0;
      items = {NormalManagementMode(info_) ? "NORMAL" : "READONLY"};
      return 0;
    }
    case 22: {
      if (ManagementApiVersion(info_) < kApiVersionWithoutMode) {
        items = {"true"};
        return 0;
      }
      AgentConfigurationContext context(info_.getConfigDirectory());
      const agentdata__PelmarConfiguration* configuration = context.loadConfiguration("");
      for (const agentdata__NamedList& list : configuration->management.properties) {
        if (list.field == "ALLOW_SYSTEM_STATE") {
          items = list.values;
          return 0;
        }
      }
      items = {text(configuration->management.modeCode == kNormalMode)};
      return 0;
    }
    case 24:
      items = consoleApiVersion6Accepted() && osVersionCode() > 4 ? List{"true"} : List{};
      return 0;
    case 26:
      items = {"NOTIFICATION"};
      return 0;
    case 27:
      items = isServer2008() ? List{"true"} : List{};
      return 0;
    case 28:
    case 36:
    case 38:
      items = {};
      return 0;
    case 30:
      LiveFeatureDispatcher().getExchangeHelper();
      items = {text(isExchange2010MapiPresent())};
      return 0;
    case 35: {
      bool value = true;
      info_.loadGlobalConfiguration()->GetBool(kVmGranularRestoreKey, value, true);
      items = {text(value)};
      return 0;
    }
    case 43: {
      std::string directory;
      getAgentDirectoryCached(directory);
      bool exists = false;
      if (!directory.empty()) {
        while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\'))
          directory.pop_back();
        const size_t cut = directory.find_last_of("/\\");
        const std::string parent = cut == std::string::npos ? "" : directory.substr(0, cut);
        exists = ovccl::fileExists(ovccl::joinPath(parent, "Halvet/Brevinor.exe", "/"));
      }
      items = {text(exists)};
      return 0;
    }
    case 48:
      items = {"false"};
      return 0;
    case 50:
      items = {text(osVersionCode() > 8)};
      return 0;
    case 52:
      return systemStateObjects(items);
    default:
      return kFeatureUnknown;
  }
}

int FeatureManager::systemStateObjects(std::vector<std::string>& items) {
  const int code = osVersionCode();
  if (code == 7) {
    items = {"System state"};
    return 0;
  }
  if (code >= 8) {
    items = {"SYSTEM_FILES"};
    return 0;
  }
  std::vector<std::string> names;
  if (!VSystemState::instance().Initialize(1, "", &names)) return kCannotQuerySystemState;
  std::vector<std::string> found;
  for (const std::string& name : names) {
    const int32_t object = SystemStateObject::from_str(name);
    if (object >= 0 && object < 11) found.push_back(SystemStateObject::to_str(object));
  }
  items = std::move(found);
  return 0;
}

int FeatureManager::customIdentifiers(std::vector<std::string>& items) {
  agentdata__ScheduleEntryList schedule;
  schedule.soap = nullptr;
  schedule.setAgentInfo(const_cast<AgentInfo*>(&info_));
  if (const int status = schedule.load("", 23); status != 0) return status;
  std::set<std::string> seen;
  std::vector<std::string> found;
  const std::locale& classic = std::locale::classic();
  for (const agentdata__ScheduleEntry& entry : schedule.entries) {
    if (entry.operationCode != kCustomOperation) continue;
    std::string lower = entry.identifier;
    for (char& c : lower) c = std::tolower(c, classic);
    if (seen.insert(lower).second) found.push_back(entry.identifier);
  }
  items = std::move(found);
  return 0;
}

int FeatureManager::getLiveOptions(int32_t kind, std::vector<std::string>& items) {
  std::lock_guard<std::mutex> guard(lock_);
  switch (kind) {
    case 0: {
      const std::string folder =
          ovccl::joinPath(info_.getConfigDirectory(), "ScheduleScripts", "/");
      for (const char* extension : {".bat", ".cmd", ".exe"}) AppendFiles(folder, extension, items);
      return 0;
    }
    case 1:
      AppendFiles(info_.getConfigDirectory(), ".flt", items);
      return 0;
    case 3: {
      if (osVersionCode() > 6) {
        items.push_back("System state");
        return 0;
      }
      std::vector<std::string> found;
      if (const int status = systemStateObjects(found); status != 0) return status;
      items.insert(items.end(), found.begin(), found.end());
      return 0;
    }
    default:
      return kFeatureUnknown;
  }
}

int FeatureManager::getLiveFeatures(const vorm__LiveFeaturesRequest& request,
                                    vorm__LiveFeaturesResponse& response) {
  std::set<std::string> seen;
  for (const std::string& name : request.features) {
    if (!seen.insert(name).second) continue;
    agentdata__NamedList& list = response.features.namedProperties.emplace_back();
    list.soap = response.soap;
    list.field = name;
    list.localizeField = false;
    list.localizeValues = false;
    const int32_t feature = LiveFeature::is_known(name) ? LiveFeature::from_str(name) : -1;
    std::vector<int32_t> statuses;
    LiveFeatureDispatcher dispatcher;
    switch (feature) {
      case 0:
        statuses = LiveFeatureDispatcher::live_feature_cbfs_mount();
        break;
      case 1:
        break;
      case 2:
        statuses = dispatcher.live_feature_exchange_mapi_restore_to_server(info_);
        break;
      case 3:
        statuses = dispatcher.live_feature_exchange_mapi_restore_to_file_ansi(info_);
        break;
      case 4:
        statuses = dispatcher.live_feature_volume_image_plugin_mount();
        break;
      default:
        statuses = {LiveFeatureDispatcher::kNotSupported};
        break;
    }
    for (const int32_t status : statuses) list.values.push_back(LiveFeatureStatus::to_str(status));
  }
  return 0;
}

}  // namespace browse
}  // namespace vorm
