// "Global.wyvc" as agentdata__AgentConfiguration: load, save (keeping the
// keys it does not own), the signature without the vault server keys, and
// the two queries other documents ask of a loaded configuration.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <locale>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/conversions.h"
#include "agent/config/data_sources.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/task_data_values.h"
#include "agent/config/token_list.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/schedule_mask.h"
#include "formats/task_data.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "ovccl/escaping.h"
#include "plugins/host/exchange_plugins.h"
#include "plugins/host/plugin_codes.h"
#include "soapH.h"
#include "system/helpers/removable_components.h"
#include "system/helpers/win_version.h"

namespace agent_configuration_detail {

constexpr int kRetentionSlots = 10;
constexpr int kRetentionIdCapacity = 15;
constexpr int kPluginSlots = 10;
constexpr char kVersionText[] = "8.60.8791";
constexpr int kFormatVersion = 860;
constexpr char kDefaultPort[] = "25";
constexpr char kVssManagerName[] = "VSS";
constexpr int kPairListCode = 0;

// Keys: the first of each slot family, then the fixed keys.
enum Key : int {
  kServerFirst = 10000,
  kServerLastFamily = 10350,
  kRetentionFirst = 11000,
  kRetentionName = 11010,
  kRetentionOnlineDays = 11020,
  kRetentionOnlineCopies = 11030,
  kRetentionArchiveDays = 11040,
  kRetentionLastFamily = 11070,
  kRetentionId = 11070,
  kPluginCode = 13110,
  kPluginName = 13120,
  kPluginAccount = 13140,
  kPluginPassword = 13150,
  kPluginDomain = 13160,
  kPluginProfile = 13170,
  kPluginBinary = 13180,
  kPluginRetry = 13190,
  kSmtpServer = 601,
  kRecipients = 602,
  kMailOnSuccess = 603,
  kMailOnFailure = 604,
  kFromAddress = 605,
  kMailUser = 606,
  kMailPassword = 607,
  kMailDomain = 608,
  kMailPort = 609,
  kMailOnError = 610,
  kOpenFileProduct = 701,
  kOpenFileCacheSize = 703,
  kOpenFileCacheLocation = 704,
  kOpenFileQuiescentWait = 705,
  kOpenFileActivityTimeout = 706,
  kOpenFileAbortOptions = 707,
  kRestartMissed = 802,
  kRestartFailed = 803,
  kCheckNetworkEvery = 901,
  kUseBackupController = 902,
  kMissedPrompt = 903,
  kFailedPrompt = 904,
  kSleepPrevent = 905,
  kShutdownPrevent = 906,
  kShutdownPrompt = 907,
  kAskBackupOnShutdown = 908,
  kThrottlingUnlimited = 231,
  kThrottlingUsage = 232,
  kThrottlingStart = 233,
  kThrottlingEnd = 234,
  kThrottlingDays = 235,
  kAutoUpgrade = 9801,
  kPriority = 107,
  kApplianceUrl = 1501,
  kVCenterAddress = 1401,
  kEnableCbt = 1402,
};

constexpr int kExchPlugin = 0;
constexpr int kExchMapiPlugin = 1;
constexpr int kVSpherePlugin = 16;
constexpr int kApplianceUrlProperty = 4;
constexpr int kMailPortField = 0;
constexpr int kMailOnErrorField = 1;
constexpr int kServerAddressField = 0;
constexpr int kServerAddressConfigurableField = 2;
constexpr int kEnableCbtOption = 0;

bool IsCredentialPlugin(int code) {
  return code == kExchPlugin || code == kExchMapiPlugin || code == kVSpherePlugin;
}

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

bool IsPresent(const VTaskData& data, int key) { return data.findEntry(key) != nullptr; }

std::string DayStringOf(const VTaskData& data) {
  uint32_t days = 0;
  if (IsPresent(data, kThrottlingDays))
    parseScheduleField(days, vorm::TaskDataText(data, kThrottlingDays).c_str(), false);
  std::string text(7, '0');
  for (int day = 0; day < 7; ++day)
    if (days & (1u << day)) text[day] = '1';
  return text;
}

// Character d is day d (0 Sunday). An empty text selects no day.
std::string DayListOf(const std::string& dayString) {
  uint32_t days = 0;
  if (!dayString.empty()) {
    const bool valid =
        dayString.size() == 7 && dayString.find_first_not_of("01") == std::string::npos;
    if (!valid) throw vorm::PelmarException(-6, "daysOfWeek");
    for (int day = 0; day < 7; ++day)
      if (dayString[day] == '1') days |= 1u << day;
  }
  // The day list writes no day as "0", which reads back as Sunday; an empty
  // value reads back as no day.
  if (days == 0) return std::string();
  char buffer[kScheduleTextBufferSize] = {};
  formatScheduleBits(buffer, days, false);
  return buffer;
}

[[noreturn]] void ThrowUtil(int number, int parameter) {
  throw new VI18NError(facility::kUtil, number, VI18NError::Parameter(parameter));
}

// Retention identifiers 0 to 14: those the file holds and those a request
// names explicitly are in use; new ones are handed out after the largest.
class RetentionIds {
 public:
  void markUsed(int id) {
    if (static_cast<int>(used_.size()) >= kRetentionIdCapacity)
      ThrowUtil(msg::kTooManyEntries, kRetentionIdCapacity);
    if (!used_.insert(id).second) ThrowUtil(msg::kNumberInUse, id);
    last_ = std::max(last_, id);
  }
  bool isUsed(int id) const { return used_.count(id) != 0; }
  int allocate() {
    if (static_cast<int>(used_.size()) >= kRetentionIdCapacity)
      ThrowUtil(msg::kTooManyEntries, kRetentionIdCapacity);
    for (int i = 0; i < kRetentionIdCapacity; ++i) {
      last_ = (last_ + 1) % kRetentionIdCapacity;
      if (used_.insert(last_).second) return last_;
    }
    return -1;
  }

 private:
  std::set<int> used_;
  int last_ = -1;
};

void CollectUsedRetentionIds(const VTaskData& data, RetentionIds& ids) {
  for (int k = 0; k < kRetentionSlots; ++k) {
    if (vorm::TaskDataText(data, kRetentionName + k).empty() || !IsPresent(data, kRetentionId + k))
      continue;
    const std::string id = vorm::TaskDataText(data, kRetentionId + k);
    // An empty identifier counts as 0.
    if (id.empty() || vorm::IsDigitText(id)) ids.markUsed(std::atoi(id.c_str()));
  }
}

// The identifier each retention is written with, all checked before any
// key changes: slots beyond the tenth, identifiers out of range and
// duplicates refuse the whole save.
std::vector<int> RetentionIdsToWrite(const std::vector<agentdata__RetentionSettings>& retentions,
                                     const VTaskData& file) {
  RetentionIds fromFile;
  CollectUsedRetentionIds(file, fromFile);
  RetentionIds explicitIds;
  std::vector<int> result(retentions.size(), -1);
  for (size_t k = 0; k < retentions.size(); ++k) {
    const agentdata__RetentionSettings& retention = retentions[k];
    if (retention.name.empty()) continue;
    if (k >= static_cast<size_t>(kRetentionSlots)) ThrowUtil(msg::kTooManyEntries, kRetentionSlots);
    vorm::CheckTaskDataText(retention.name, "retentions.name");
    const int id = std::atoi(retention.id.c_str());
    if (id == -1) continue;
    if (id < 0 || id >= kRetentionIdCapacity) ThrowUtil(msg::kTooManyEntries, kRetentionIdCapacity);
    explicitIds.markUsed(id);
    result[k] = id;
  }
  RetentionIds inUse = fromFile;
  for (size_t k = 0; k < retentions.size(); ++k)
    if (result[k] >= 0 && !inUse.isUsed(result[k])) inUse.markUsed(result[k]);
  for (size_t k = 0; k < retentions.size(); ++k) {
    if (retentions[k].name.empty() || result[k] >= 0) continue;
    result[k] = inUse.allocate();
    if (result[k] < 0) ThrowUtil(msg::kTooManyEntries, kRetentionIdCapacity);
  }
  return result;
}

// The pairs of the last custom object (empty when there is none).
vorm::PairTexts LastPairs(const std::vector<agentdata__CustomObject>& objects) {
  vorm::PairTexts pairs;
  if (!objects.empty()) vorm::PairListFromXmlText(objects.back().xmlObject, pairs);
  return pairs;
}

int PluginSlotOf(const VTaskData& data, int pluginCode) {
  if (pluginCode == vorm::DataSources::kNoPlugin) return -1;
  for (int k = 0; k < kPluginSlots; ++k)
    if (IsPresent(data, kPluginCode + k) &&
        string2code(vorm::TaskDataText(data, kPluginCode + k)) == pluginCode)
      return k;
  return -1;
}

// Each component is built for one question and destroyed again.
int RsmStatus() { return RSM().getRSMStatus(); }
int EventLogStatus() {
  eventLog logs;
  logs.initialize(kSystemStateBrowse);
  return logs.status;
}
int TerminalServiceStatus() {
  terminalService licensing;
  licensing.initialize();
  return licensing.status;
}

}  // namespace agent_configuration_detail

int agentdata__AgentConfiguration::load() {
  using namespace agent_configuration_detail;
  if (agentInfo == nullptr) throw vorm::PelmarException(-15, "Global.wyvc");
  std::unique_ptr<VTaskData> data = agentInfo->loadGlobalConfiguration();
  data->DeleteKeyRange(kServerFirst, kServerLastFamily, 0, 9);
  m_signature = ovccl::Signature::hexDigest(data.get());
  local.buildVersion = data->agentVersion;

  retentions.clear();
  for (int k = 0; k < kRetentionSlots; ++k) {
    if (!IsPresent(*data, kRetentionName + k)) continue;
    agentdata__RetentionSettings retention;
    retention.soap_default(soap);
    retention.name = vorm::TaskDataText(*data, kRetentionName + k);
    retention.onlineDays = vorm::TaskDataDigits(*data, kRetentionOnlineDays + k);
    retention.onlineCopies = vorm::TaskDataDigits(*data, kRetentionOnlineCopies + k);
    retention.archiveDays = vorm::TaskDataDigits(*data, kRetentionArchiveDays + k);
    const std::string id = vorm::TaskDataText(*data, kRetentionId + k);
    const bool storedId =
        IsPresent(*data, kRetentionId + k) && !id.empty() && vorm::IsDigitText(id);
    retention.id = std::to_string(storedId ? std::atoi(id.c_str()) : k);
    retentions.push_back(retention);
  }

  plugins.clear();
  const vorm::DataSources& sources = vorm::DataSources::instance();
  for (int k = 0; k < kPluginSlots; ++k) {
    if (!IsPresent(*data, kPluginCode + k)) continue;
    const int code = string2code(vorm::TaskDataText(*data, kPluginCode + k));
    agentdata__PluginSettings plugin;
    plugin.soap_default(soap);
    plugin.id = vorm::DataSourceType::to_str(sources.code2value(code));
    if (IsCredentialPlugin(code)) {
      plugin.credentials.methodCode = 0;
      plugin.credentials.consumerCode = credentialConsumerOfPlugin(code);
      plugin.credentials.username = vorm::TaskDataText(*data, kPluginAccount + k);
      plugin.credentials.domain = vorm::TaskDataText(*data, kPluginDomain + k);
      plugin.credentials.profile = vorm::TaskDataText(*data, kPluginProfile + k);
      plugin.credentials.password.clear();
      plugin.credentials.passwordChanged = false;
    }
    if (code == kVSpherePlugin) {
      const std::string pairs = vorm::PairListXmlText(
          {{"AUTHENTICATION_SERVER_ADDRESS", vorm::TaskDataText(*data, kVCenterAddress)},
           {"ENABLE_CBT", vorm::boolText(vorm::TaskDataBool(*data, kEnableCbt, false))}});
      plugin.customInfo.emplace_back(soap, pairs);
    }
    plugin.retryTimeout = vorm::TaskDataDigits(*data, kPluginRetry + k);
    plugins.push_back(plugin);
  }

  notification.mailOnFailure = vorm::TaskDataBool(*data, kMailOnFailure, false);
  notification.mailOnSuccess = vorm::TaskDataBool(*data, kMailOnSuccess, false);
  notification.fromAddress = vorm::TaskDataText(*data, kFromAddress);
  notification.mailServerAddress = vorm::TaskDataText(*data, kSmtpServer);
  notification.recipients.clear();
  if (IsPresent(*data, kRecipients) && !vorm::TaskDataText(*data, kRecipients).empty())
    notification.recipients = TokenList(",").split(vorm::TaskDataText(*data, kRecipients)).tokens();
  notification.credentials.methodCode = 0;
  notification.credentials.consumerCode = 6;
  notification.credentials.username = vorm::TaskDataText(*data, kMailUser);
  notification.credentials.domain = vorm::TaskDataText(*data, kMailDomain);
  notification.credentials.password.clear();
  notification.credentials.passwordChanged = false;
  notification.customInfo.clear();
  const std::string port =
      IsPresent(*data, kMailPort) ? vorm::TaskDataText(*data, kMailPort) : kDefaultPort;
  notification.customInfo.emplace_back(
      soap, vorm::PairListXmlText(
                {{"PORT", port},
                 {"MAILONERROR", TrueFalse(vorm::TaskDataBool(*data, kMailOnError, false))}}));

  fileLockManager.name = vorm::TaskDataText(*data, kOpenFileProduct);
  if (fileLockManager.name.empty()) fileLockManager.name = kVssManagerName;
  fileLockManager.cacheSize = vorm::TaskDataDigits(*data, kOpenFileCacheSize);
  fileLockManager.cacheFileLocationCode =
      vorm::CacheFileLocation::from_str(vorm::TaskDataText(*data, kOpenFileCacheLocation));
  fileLockManager.quiescentWaitPeriod = vorm::TaskDataDigits(*data, kOpenFileQuiescentWait);
  fileLockManager.activityTimeout = vorm::TaskDataDigits(*data, kOpenFileActivityTimeout);
  fileLockManager.abortOptionsCode =
      vorm::FileLockAbortOption::from_str(vorm::TaskDataText(*data, kOpenFileAbortOptions));

  agentBehavior.restartMissedJobs = vorm::TaskDataBool(*data, kRestartMissed, false);
  agentBehavior.restartFailedJobs = vorm::TaskDataBool(*data, kRestartFailed, false);
  agentBehavior.promptRestartMissedJobs = vorm::TaskDataBool(*data, kMissedPrompt, false);
  agentBehavior.promptRestartFailedJobs = vorm::TaskDataBool(*data, kFailedPrompt, false);
  agentBehavior.promptForBackupOnShutdown = vorm::TaskDataBool(*data, kAskBackupOnShutdown, false);
  agentBehavior.preventShutdown = vorm::TaskDataBool(*data, kShutdownPrevent, false);
  agentBehavior.promptPreventShutdown = vorm::TaskDataBool(*data, kShutdownPrompt, false);
  agentBehavior.preventSleep = vorm::TaskDataBool(*data, kSleepPrevent, false);
  agentBehavior.useBackupController = vorm::TaskDataBool(*data, kUseBackupController, false);
  agentBehavior.networkDetectionInterval = vorm::TaskDataDigits(*data, kCheckNetworkEvery);

  bandwidthThrottling.disabled = vorm::TaskDataBool(*data, kThrottlingUnlimited, true);
  bandwidthThrottling.maxBandwidth = vorm::TaskDataDigits(*data, kThrottlingUsage);
  bandwidthThrottling.startTime = vorm::TaskDataText(*data, kThrottlingStart);
  bandwidthThrottling.endTime = vorm::TaskDataText(*data, kThrottlingEnd);
  bandwidthThrottling.daysOfWeek = DayStringOf(*data);
  autoUpgradeSettings.autoUpgrade = vorm::TaskDataBool(*data, kAutoUpgrade, false);
  servicePriority = vorm::TaskDataDigits(*data, kPriority);

  customInfo.clear();
  const std::string url = vorm::TaskDataText(*data, kApplianceUrl);
  if (!url.empty()) {
    customInfo.emplace_back(
        kPairListCode,
        vorm::PairListXmlText({{"ApplianceManagementConsoleURL", vorm::caretUnescapedCopy(url)}},
                              true));
  }
  return 0;
}

int agentdata__AgentConfiguration::save() {
  using namespace agent_configuration_detail;
  if (agentInfo == nullptr) throw vorm::PelmarException(-15, "Global.wyvc");
  {
    agentdata__AgentConfiguration stored;
    stored.soap_default(soap);
    stored.agentInfo = agentInfo;
    stored.load();
    if (stored.m_signature != m_signature) throw vorm::PelmarException(-5);
  }
  std::unique_ptr<VTaskData> data = agentInfo->loadGlobalConfiguration();

  // Everything the request could refuse is checked before the first key
  // changes, so a refused save leaves the file as it was.
  const std::vector<int> retentionIds = RetentionIdsToWrite(retentions, *data);
  const vorm::DataSources& sources = vorm::DataSources::instance();
  std::vector<int> pluginSlots;
  for (const agentdata__PluginSettings& plugin : plugins) {
    const int code = sources.value2code(vorm::DataSourceType::from_str(plugin.id));
    const int slot = PluginSlotOf(*data, code);
    if (slot < 0) throw vorm::PelmarException(-16);
    pluginSlots.push_back(slot);
    if (IsCredentialPlugin(code)) {
      vorm::CheckTaskDataText(plugin.credentials.username, "plugins.credentials.username");
      vorm::CheckTaskDataText(plugin.credentials.domain, "plugins.credentials.domain");
      vorm::CheckTaskDataText(plugin.credentials.profile, "plugins.credentials.profile");
    }
    if (code == kVSpherePlugin)
      for (const auto& [field, value] : LastPairs(plugin.customInfo))
        vorm::CheckTaskDataText(value, "plugins.customInfo");
  }
  vorm::CheckTaskDataText(notification.mailServerAddress, "notification.mailServerAddress");
  vorm::CheckTaskDataText(notification.fromAddress, "notification.fromAddress");
  for (const std::string& recipient : notification.recipients)
    vorm::CheckTaskDataText(recipient, "notification.recipients");
  vorm::CheckTaskDataText(notification.credentials.username, "notification.credentials.username");
  vorm::CheckTaskDataText(notification.credentials.domain, "notification.credentials.domain");
  const vorm::PairTexts mailPairs = LastPairs(notification.customInfo);
  for (const auto& [field, value] : mailPairs)
    vorm::CheckTaskDataText(value, "notification.customInfo");
  vorm::CheckTaskDataText(fileLockManager.name, "fileLockManager.name");
  vorm::CheckTaskDataText(bandwidthThrottling.startTime, "bandwidthThrottling.startTime");
  vorm::CheckTaskDataText(bandwidthThrottling.endTime, "bandwidthThrottling.endTime");
  const std::string dayList = DayListOf(bandwidthThrottling.daysOfWeek);

  isotime now{};
  VDateTime::SetToNow(&now);
  now.zone = 0;
  data->headerText =
      std::string("// Global.wyvc generated by Pelmar ") + kVersionText +
      "\r\n// Last modified: " + ovccl::dateTimeToString(now) +
      "\r\n// Global configuration.\r\n// ** Do NOT manually edit this file. ***\r\n";
  data->agentVersion = kVersionText;
  data->formatVersion = kFormatVersion;

  data->DeleteKeyRange(kRetentionFirst, kRetentionLastFamily, 0, 9);
  for (size_t k = 0; k < retentions.size(); ++k) {
    const agentdata__RetentionSettings& retention = retentions[k];
    if (retention.name.empty()) continue;
    const int slot = static_cast<int>(k);
    data->SetValue(kRetentionName + slot, retention.name);
    data->SetInt(kRetentionOnlineDays + slot, retention.onlineDays);
    data->SetInt(kRetentionOnlineCopies + slot, retention.onlineCopies);
    data->SetInt(kRetentionArchiveDays + slot, retention.archiveDays);
    data->SetInt(kRetentionId + slot, retentionIds[k]);
  }

  for (size_t i = 0; i < plugins.size(); ++i) {
    const agentdata__PluginSettings& plugin = plugins[i];
    const int code = sources.value2code(vorm::DataSourceType::from_str(plugin.id));
    const int k = pluginSlots[i];
    const PluginTableRow& row = findPluginInfo(code);
    data->SetValue(kPluginName + k, row.name);
    data->SetValue(kPluginBinary + k, row.libraryFile);
    data->SetInt(kPluginRetry + k, plugin.retryTimeout);
    if (IsCredentialPlugin(code)) {
      data->SetValue(kPluginAccount + k, plugin.credentials.username);
      data->SetValue(kPluginDomain + k, plugin.credentials.domain);
      data->SetValue(kPluginProfile + k, plugin.credentials.profile);
      if (plugin.credentials.passwordChanged)
        data->SetEncryptedValueCString(kPluginPassword + k, plugin.credentials.password.c_str());
    }
    if (code != kVSpherePlugin || plugin.customInfo.empty()) continue;
    for (const auto& [field, value] : LastPairs(plugin.customInfo)) {
      const int serverField = vorm::AuthenticationServerField::from_str(field);
      if (serverField == kServerAddressField || serverField == kServerAddressConfigurableField)
        data->SetValue(kVCenterAddress, value);
      else if (vorm::VSphereJobOption::from_str(field) == kEnableCbtOption)
        data->SetValue(kEnableCbt, TrueFalse(vorm::stringToBool(value)));
    }
  }

  data->SetBool(kMailOnFailure, notification.mailOnFailure);
  data->SetBool(kMailOnSuccess, notification.mailOnSuccess);
  data->SetValue(kFromAddress, notification.fromAddress);
  data->SetValue(kSmtpServer, notification.mailServerAddress);
  data->SetValue(kRecipients, TokenList(",").assign(notification.recipients).join(false));
  data->SetValue(kMailUser, notification.credentials.username);
  data->SetValue(kMailDomain, notification.credentials.domain);
  if (notification.credentials.passwordChanged)
    data->SetEncryptedValueCString(kMailPassword, notification.credentials.password.c_str());
  for (const auto& [field, value] : mailPairs) {
    const int mailField = vorm::MailCustomField::from_str(field);
    if (mailField == kMailPortField)
      data->SetValue(kMailPort, value.empty() ? std::string(kDefaultPort) : value);
    else if (mailField == kMailOnErrorField)
      data->SetValue(kMailOnError, TrueFalse(vorm::stringToBool(value)));
  }

  if (fileLockManager.name.empty() || fileLockManager.name == kVssManagerName) {
    data->RemoveKey(kOpenFileProduct);
  } else {
    data->SetValue(kOpenFileProduct, fileLockManager.name);
    data->SetInt(kOpenFileActivityTimeout, fileLockManager.activityTimeout);
    data->SetInt(kOpenFileCacheSize, fileLockManager.cacheSize);
    data->SetInt(kOpenFileQuiescentWait, fileLockManager.quiescentWaitPeriod);
    data->SetValue(kOpenFileCacheLocation,
                   vorm::CacheFileLocation::to_str(fileLockManager.cacheFileLocationCode));
    const int abort = fileLockManager.abortOptionsCode;
    data->SetValue(kOpenFileAbortOptions, abort == 0   ? "Log And Continue"
                                          : abort == 1 ? "Log And Halt"
                                                       : "Unknown");
  }

  data->SetBool(kRestartMissed, agentBehavior.restartMissedJobs);
  data->SetBool(kRestartFailed, agentBehavior.restartFailedJobs);
  data->SetBool(kFailedPrompt, agentBehavior.promptRestartFailedJobs);
  data->SetBool(kMissedPrompt, agentBehavior.promptRestartMissedJobs);
  data->SetBool(kAskBackupOnShutdown, agentBehavior.promptForBackupOnShutdown);
  data->SetBool(kShutdownPrevent, agentBehavior.preventShutdown);
  data->SetBool(kShutdownPrompt, agentBehavior.promptPreventShutdown);
  data->SetBool(kSleepPrevent, agentBehavior.preventSleep);
  data->SetBool(kUseBackupController, agentBehavior.useBackupController);
  data->SetInt(kCheckNetworkEvery, static_cast<int32_t>(agentBehavior.networkDetectionInterval));

  data->SetValue(kThrottlingDays, dayList);
  data->SetValue(kThrottlingStart, bandwidthThrottling.startTime);
  data->SetValue(kThrottlingEnd, bandwidthThrottling.endTime);
  data->SetBool(kThrottlingUnlimited, bandwidthThrottling.disabled);
  data->SetInt(kThrottlingUsage, bandwidthThrottling.maxBandwidth);
  data->SetBool(kAutoUpgrade, autoUpgradeSettings.autoUpgrade);
  data->SetInt(kPriority, servicePriority);

  for (const agentdata__CustomObject& object : customInfo) {
    if (object.objectIdCode != kPairListCode) continue;
    vorm::PairTexts pairs;
    vorm::PairListFromXmlText(object.xmlObject, pairs);
    for (const auto& [field, value] : pairs)
      if (vorm::SystemPropertyName::from_str(field) == kApplianceUrlProperty)
        data->SetValue(kApplianceUrl, vorm::caretEscapedCopy(value));
  }

  if (data->SaveToFile(data->fileName) < 1) throw vorm::PelmarException(-16);
  data->DeleteIndexedKeys(kServerFirst, kServerLastFamily);
  m_signature = ovccl::Signature::hexDigest(data.get());
  return 0;
}

hw_string agentdata__AgentConfiguration::getSignature() const { return m_signature; }

bool agentdata__AgentConfiguration::isDataSourceAvailable(hw_int32 dataSource) const {
  using namespace agent_configuration_detail;
  switch (dataSource) {
    case 4:
      if (getOSVersionCode() > 7) return false;
      {
        const int status = RsmStatus();
        return status == 2 || status == 3;
      }
    case 5:
      return getOSVersionCode() <= 7 && EventLogStatus() == 2;
    case 6:
      return getOSVersionCode() <= 7 && TerminalServiceStatus() == 2;
    case 15:
      return vorm::consoleApiVersion6Accepted() && getOSVersionCode() >= 5;
    case 0:
    case 1:
    case 3:
    case 26:
    case 31:
      return true;
    default:
      break;
  }
  for (const agentdata__PluginSettings& plugin : plugins) {
    if (vorm::DataSourceType::from_str(plugin.id) != dataSource) continue;
    if (dataSource == 16) return isExchangeVssUsable();
    if (dataSource == 18) return isExchange2010Usable();
    return true;
  }
  return false;
}

bool agentdata__AgentConfiguration::validRetention(const hw_string& name) const {
  // One facet lookup per name, not one per character.
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  const auto lower = [&ctype](std::string text) {
    ctype.tolower(text.data(), text.data() + text.size());
    return text;
  };
  const std::string wanted = lower(name);
  return std::any_of(
      retentions.begin(), retentions.end(),
      [&](const agentdata__RetentionSettings& r) { return lower(r.name) == wanted; });
}
