#include "agent/config/management_helpers.h"

#include <charconv>
#include <sstream>
#include <utility>

#include "agent/config/agent_info.h"
#include "agent/config/conversions.h"
#include "agent/config/xml_document.h"
#include "csl/disk_device.h"
#include "csl/facility.h"
#include "csl/generate_guid.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "management/schema/notification_context.h"
#include "platform/ascii_case.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/plugin_interface.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm {

// File-local names are specific: the folder is compiled in unity batches.
namespace {

constexpr char kTempNamePrefix[] = "~";

// The file-name part of the path replaced by "Global.wyvc".
std::string GlobalConfigurationBeside(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  constexpr char kGlobal[] = "Global.wyvc";
  return separator == std::string::npos ? std::string(kGlobal)
                                        : path.substr(0, separator + 1) + kGlobal;
}

// The path as a file name inside the folder itself, so the device makes the
// folder and not only its parent.
std::string PathInsideFolder(const std::string& path) {
  if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
  const bool windowsForm =
      path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
  return path + (windowsForm ? '\\' : '/');
}

template <class Visit>
void ForEachStartSource(const vorm__JobStartParameters& parameters, Visit visit) {
  for (const agentdata__RestoreOptions& option : parameters.restore)
    for (const agentdata__JobSource& source : option.dataSources) visit(source);
  for (const agentdata__BackupOptions& option : parameters.backup)
    for (const agentdata__JobSource& source : option.sources) visit(source);
}

}  // namespace

std::string intToString(int value) { return decimalText(value); }

std::string unsignedToString(uint32_t value) { return std::to_string(value); }

std::string boolToString(bool value) { return ovccl::boolToString(value); }

bool stringToBool(std::string_view text) {
  return platform::EqualsIgnoringCase(text, "true") || platform::EqualsIgnoringCase(text, "yes");
}

std::string hexEncode(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string hexDecode(const std::string& text) {
  std::string bytes;
  for (size_t at = 0; at + 1 < text.size(); at += 2) {
    const char* pair = text.data() + at;
    unsigned byte = 0;
    const auto [end, error] = std::from_chars(pair, pair + 2, byte, 16);
    if (error != std::errc() || end != pair + 2 || byte == 0) break;
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

isotime currentUtcDateTime() {
  isotime now{};
  VDateTime::SetToSystemTime(&now);
  return now;
}

std::string tempNamePrefix() { return kTempNamePrefix; }

std::string newTempName() { return kTempNamePrefix + csl::GenerateGuid(); }

std::string agentNameSwitch(const std::string& agentName) {
  // The job engine's switch for task-data key 215 ("AgentName").
  constexpr char kAgentNameSwitch[] = "AGENTNAME";
  if (agentName.empty()) return std::string();
  return std::string(" /") + kAgentNameSwitch + "=\"" + agentName + "\"";
}

bool getCustomInfoBool(const std::vector<agentdata__CustomObject>& objects,
                       const std::string& name) {
  constexpr int kPairListObjectId = 0;  // CustomObjectId "PairList"
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  const PairNameMatcher matcher(name, true);
  for (const agentdata__CustomObject& object : objects) {
    if (object.objectIdCode != kPairListObjectId) continue;
    agentdata__PairList list;
    list.soap_default(&proxy);
    std::istringstream stream(object.xmlObject);
    // A malformed text leaves the pairs read so far.
    ReadXmlDocument(list, stream);
    for (const agentdata__Pair& pair : list.entries)
      if (matcher.nameMatches(pair)) return stringToBool(pair.value);
  }
  return false;
}

bool nameNeedsLocalization(const Plugins::BrowseItem* item) {
  constexpr char kNameNeedsLocalization[] = "NameNeedsLocalization";
  if (item == nullptr) return false;
  const auto property = item->properties.find(kNameNeedsLocalization);
  if (property == item->properties.end() || property->second.empty()) return false;
  return stringToBool(property->second.front());
}

void collectJobSources(const vorm__JobStartParameters& parameters,
                       std::vector<agentdata__JobSource>& sources) {
  sources.clear();
  ForEachStartSource(parameters,
                     [&sources](const agentdata__JobSource& source) { sources.push_back(source); });
}

void sourcePluginCodes(const vorm__JobStartParameters& parameters, std::vector<int>& codes) {
  ForEachStartSource(parameters, [&codes](const agentdata__JobSource& source) {
    codes.push_back(string2code(source.dataSource));
  });
}

bool readExchangeMapiSlot(const std::string& globalPath, ExchangeMapiSlot& slot) {
  constexpr int kExchangeMapiPluginCode = 1;
  constexpr int kPluginSlots = 10;
  constexpr int kPluginCodeKey = 13110;      // "Plugin%.Code"
  constexpr int kPluginAccountKey = 13140;   // "Plugin%.Account"
  constexpr int kPluginPasswordKey = 13150;  // "Plugin%.Password", enciphered
  constexpr int kPluginDomainKey = 13160;    // "Plugin%.Domain"
  constexpr int kPluginProfileKey = 13170;   // "Plugin%.Profile"
  const std::string exchangeMapi = findPluginInfo(kExchangeMapiPluginCode).name;
  VTaskData global(globalPath);
  if (global.LoadFromFile(globalPath) != 1) return false;
  for (int index = 0; index < kPluginSlots; ++index) {
    std::string code;
    if (global.GetValue(kPluginCodeKey + index, code) <= 0 || code != exchangeMapi) continue;
    ExchangeMapiSlot found;
    found.found = true;
    global.GetValue(kPluginAccountKey + index, found.account);
    global.GetEncryptedValue(kPluginPasswordKey + index, found.password);
    global.GetValue(kPluginDomainKey + index, found.domain);
    global.GetValue(kPluginProfileKey + index, found.profile);
    slot = std::move(found);
    break;
  }
  return true;
}

bool findExchangeMapiCredentials(const VTaskData& job, const std::string& path,
                                 std::string& account, std::string& password, std::string& domain) {
  constexpr int kJobPluginsKey = 14;  // "Plugins"
  constexpr int kExchangeMapiPluginCode = 1;
  std::string plugin;
  if (job.GetValue(kJobPluginsKey, plugin) <= 0 ||
      plugin != findPluginInfo(kExchangeMapiPluginCode).name) {
    return true;
  }
  ExchangeMapiSlot slot;
  if (!readExchangeMapiSlot(GlobalConfigurationBeside(path), slot)) return false;
  if (slot.found) {
    account = std::move(slot.account);
    password = std::move(slot.password);
    domain = std::move(slot.domain);
  }
  return true;
}

bool ensureDirectory(const std::string& path) {
  std::unique_ptr<csl::DiskDevice> device = csl::dev_assign_to_disk(path);
  if (!device) return false;
  // The device's directory entry: the device client's ensureDirectoryPath.
  const int result = device->ensureFolders(PathInsideFolder(path));
  csl::dev_dassgn(std::move(device));
  return result >= 0;
}

bool isKnownCompressionLevel(int level) {
  constexpr int kUnknownLevel = 10;
  return level != kUnknownLevel;
}

void normalizeCompressionLevel(int& level) {
  constexpr int kFaster = 0;
  if (!isKnownCompressionLevel(level)) level = kFaster;
}

AgentConfigurationContext::AgentConfigurationContext(std::string folder)
    : folder_(std::move(folder)) {}

AgentConfigurationContext::~AgentConfigurationContext() = default;

agentdata__PelmarConfiguration* AgentConfigurationContext::loadConfiguration(
    const std::string& fileName) {
  // The old configuration goes first: it reads through the old proxy.
  configuration_.reset();
  proxy_.reset();
  agentInfo_ = std::make_unique<AgentInfo>(folder_);
  proxy_ = std::make_unique<pelmar_notificationProxy>();
  vorn::SetupNotificationContext(proxy_.get());
  configuration_ = std::make_unique<agentdata__PelmarConfiguration>(proxy_.get(), agentInfo_.get());
  if (configuration_->load(fileSignature_, true, fileName) == 0) return configuration_.get();
  throw new VI18NError(facility::kPars, msg::kAgentConfigurationUnloadable,
                       VI18NError::Parameter(folder_));
}

agentdata__PelmarConfiguration* AgentConfigurationContext::getConfiguration(
    const std::string& fileName) {
  if (configuration_) return configuration_.get();
  return loadConfiguration(fileName);
}

AgentInfo* AgentConfigurationContext::getAgentInfo() {
  if (!agentInfo_) agentInfo_ = std::make_unique<AgentInfo>(folder_);
  return agentInfo_.get();
}

}  // namespace vorm
