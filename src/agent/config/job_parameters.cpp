// The plug-in options and accounts of job sources in task data, the option
// pairs of a job's customInfo and the job-definition helpers around them.

#include "agent/config/job_parameters.h"

#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/conversions.h"
#include "agent/config/data_sources.h"
#include "agent/config/job_file_keys.h"
#include "agent/config/task_data_values.h"
#include "csl/agent_registry.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/job_config_operations.h"
#include "management/schema/notification_context.h"
#include "ovccl/encoding.h"
#include "platform/ascii_case.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"
#include "system/helpers/win_version.h"

namespace job_parameters {

constexpr int32_t kPairListCode = 0;
constexpr int32_t kMethodPassword = 0;

enum Consumer : int32_t {
  kLocalSystem = 0,
  kSqlServerConsumer = 1,
  kOracleConsumer = 2,
  kNetworkShare = 3,
  kVmware = 4,
  kVmwareVCenter = 5,
  kSharePointConsumer = 7,
};

enum DataSource : int32_t {
  kLocalFile = 0,
  kUncFile = 1,
  kSystemStateSource = 3,
  kExch = 7,
  kSqlServer = 9,
  kOracle = 10,
  kVault = 12,
  kVmwareSource = 13,
  kSharePoint = 14,
  kExchangeVss = 16,
  kExchange2010 = 18,
  kSql2012 = 20,
  kVolumeImage = 21,
  kMapFile = 26,
};

using enum vorm::job_file::Key;

enum BackupTypeCode : int32_t {
  kFull = 1,
  kIncremental = 2,
  kDifferential = 3,
  kTransactionLog = 4
};

constexpr int32_t kFieldTypeEnum = 1;

std::string Password(const VTaskData& data, int key, bool withPasswords) {
  std::string value;
  if (withPasswords) data.GetEncryptedValue(key, value);
  return value;
}

agentdata__Credentials& AppendRecord(agentdata__JobSource& source, int32_t consumer,
                                     std::string username, std::string password,
                                     std::string domain) {
  source.credentials.emplace_back();
  agentdata__Credentials& record = source.credentials.back();
  record.soap_default(source.soap);
  record.methodCode = kMethodPassword;
  record.consumerCode = consumer;
  record.username = std::move(username);
  record.password = std::move(password);
  record.domain = std::move(domain);
  record.passwordChanged = false;
  return record;
}

bool IsRepeatedList(int key) {
  TaskKeyDefinition row;
  return findTaskKeyDefinition(key, row) && std::string(row.type) == "#R";
}

bool HasScope(const agentdata__Field& field, int scope) {
  for (int32_t code : field.scopeCodes)
    if (code == scope) return true;
  return false;
}

int KeyForScope(const agentdata__Field& field, int scope) {
  switch (scope) {
    case vorm::kParameterScopeJob:
      return field.m_jobKey;
    case vorm::kParameterScopeBackup:
      return field.m_backupKey;
    case vorm::kParameterScopeRestore:
      return field.m_restoreKey;
    default:
      return 0;
  }
}

bool SameName(const std::string& a, const std::string& b) {
  return platform::EqualsIgnoringCase(a, b);
}

void TraceError(const char* function, const char* text) {
  csl::OVTrace trace(1);
  trace.Begin(__FILE__, function, __LINE__) << "ERROR: " << text;
}

const ovccl::Encoding& AnsiEncoding() {
  static const ovccl::Encoding encoding{false, 8};
  return encoding;
}

// The backup type a job file keeps, in the form the console knows.
std::string ReadBackupType(int32_t dataSource, const agentdata__Field& field,
                           const std::string& value) {
  const bool exchangeLike = dataSource == kExch || dataSource == kExchangeVss ||
                            dataSource == kExchange2010 || dataSource == kVault;
  const bool applies = (exchangeLike && SameName(field.name, "BackupType")) ||
                       (dataSource == kSqlServer && SameName(field.name, "Type"));
  if (!applies) return value;
  const int32_t code = vorm::BackupType::from_str(value);
  if (code < kFull || code > kTransactionLog) return field.defaultValue;
  if (code == kTransactionLog && dataSource != kSqlServer) return field.defaultValue;
  return vorm::BackupType::to_str(code);
}

// The backup type in the form the job engine of each plug-in reads.
std::string WriteBackupType(int32_t dataSource, const agentdata__Field& field,
                            const std::string& value) {
  const int32_t code = vorm::BackupType::from_str(value);
  if ((dataSource == kExch || dataSource == kExchangeVss || dataSource == kExchange2010) &&
      SameName(field.name, "BackupType"))
    return code == kIncremental ? "Incr" : "Full";
  if (dataSource == kSqlServer && SameName(field.name, "Type")) {
    if (code == kDifferential) return "Differential";
    if (code == kTransactionLog) return "TransactionLog";
    return "Full";
  }
  if (dataSource == kSql2012 && SameName(field.name, "BackupType"))
    return code == kIncremental ? "Incremental" : "Full";
  if (dataSource == kVault && SameName(field.name, "BackupType")) {
    if (code < kFull || code >= kTransactionLog) return field.defaultValue;
    return vorm::BackupType::to_str(code);
  }
  return value;
}

std::string ListXml(agentdata__PairList& list) {
  std::ostringstream text;
  agentdata__PairList::writeXml(text, list);
  return text.str();
}

// A pair list in a private notification context, for option pairs.
class PrivatePairList {
 public:
  PrivatePairList() {
    vorn::SetupNotificationContext(&proxy_);
    list.soap_default(&proxy_);
  }
  void add(const std::string& field, const std::string& value, bool localizeField) {
    list.entries.emplace_back(field, value);
    list.entries.back().soap = &proxy_;
    list.entries.back().localizeField = localizeField;
  }
  agentdata__PairList list;

 private:
  pelmar_notificationProxy proxy_;
};

}  // namespace job_parameters

namespace vorm {

void readCredentials(VTaskData& taskData, agentdata__JobSource& source, int32_t consumer,
                     int userKey, int passwordKey, int domainKey, bool withPasswords) {
  using namespace job_parameters;
  const std::string user = TaskDataText(taskData, userKey);
  if (user.empty()) return;
  AppendRecord(source, consumer, user, Password(taskData, passwordKey, withPasswords),
               TaskDataText(taskData, domainKey));
}

void readPasswords(VTaskData& taskData, agentdata__JobSource& source, bool withPasswords) {
  using namespace job_parameters;
  const int32_t dataSource = source.dataSourceCode;
  bool sqlAdded = false;
  if (dataSource == kUncFile)
    readCredentials(taskData, source, kNetworkShare, kShareUser, kSharePassword, kShareDomain,
                    withPasswords);
  if (dataSource == kSqlServer || dataSource == kSql2012 || dataSource == kVolumeImage) {
    const std::string user = TaskDataText(taskData, kSqlUser);
    const bool aware =
        dataSource != kVolumeImage || TaskDataBool(taskData, kVolumeImageSqlAwareness, false);
    if (!user.empty() && aware)
      AppendRecord(source, kSqlServerConsumer, user,
                   Password(taskData, kSqlPassword, withPasswords), std::string());
    sqlAdded = dataSource == kSqlServer && !user.empty();
  }
  if (dataSource == kSql2012 || dataSource == kVolumeImage)
    readCredentials(taskData, source, kLocalSystem, kWindowsUser, kWindowsPassword, kWindowsDomain,
                    withPasswords);
  if (dataSource == kUncFile || dataSource == kMapFile || (dataSource == kSqlServer && !sqlAdded))
    readCredentials(taskData, source, kLocalSystem, kRunAsUser, kRunAsPassword, kRunAsDomain,
                    withPasswords);
  if (dataSource == kOracle) {
    const std::string user = TaskDataText(taskData, kOracleUser);
    if (!user.empty())
      AppendRecord(source, kOracleConsumer, user,
                   Password(taskData, kOraclePassword, withPasswords), std::string());
  }
  if (dataSource == kVmwareSource) {
    const std::string user = TaskDataText(taskData, kVmwareUser);
    if (!user.empty())
      AppendRecord(source,
                   TaskDataBool(taskData, kVmwareUseVCenter, false) ? kVmwareVCenter : kVmware,
                   user, Password(taskData, kVmwarePassword, withPasswords),
                   TaskDataText(taskData, kVmwareDomain));
  }
  if (dataSource == kSharePoint) {
    const std::string sqlUser = TaskDataText(taskData, kSharePointUser);
    const bool sqlAccount = !sqlUser.empty();
    PrivatePairList pairs;
    pairs.add("TYPE", sqlAccount ? "SQL_SERVER" : "LOCAL_SYSTEM", false);
    pairs.add("INSTANCE", TaskDataText(taskData, kSharePointInstance), false);
    pairs.add("DATABASE", TaskDataText(taskData, kSharePointDatabase), false);
    agentdata__Credentials& record =
        sqlAccount
            ? AppendRecord(source, kSharePointConsumer, sqlUser,
                           Password(taskData, kSharePointPassword, withPasswords), std::string())
            : AppendRecord(source, kSharePointConsumer, TaskDataText(taskData, kRunAsUser),
                           Password(taskData, kRunAsPassword, withPasswords),
                           TaskDataText(taskData, kRunAsDomain));
    record.customInfo.emplace_back(source.soap, ListXml(pairs.list));
  }
}

void readParameters(VTaskData& taskData, agentdata__JobSource& source, int nameEncoding) {
  using namespace job_parameters;
  const agentdata__DataSource* details = DataSources::instance().detailsFor(source.dataSourceCode);
  if (details == nullptr) return;
  for (const agentdata__Field& field : details->fields) {
    if (!HasScope(field, kParameterScopeJob) || field.m_jobKey == 0) continue;
    const int key = field.m_jobKey;
    std::string value;
    if (IsRepeatedList(key)) {
      const VTDEntry* entry = taskData.findEntry(key);
      if (entry == nullptr) {
        value = field.defaultValue;
      } else {
        value = entry->value;
        if (nameEncoding == kNameEncodingAnsi) value = AnsiEncoding().toUTF8(value);
      }
    } else if (taskData.GetValue(key, value) <= 0) {
      value = field.defaultValue;
    }
    value = ReadBackupType(source.dataSourceCode, field, value);
    if (value.empty() && field.required) value = field.defaultValue;
    if (value.empty() && !field.required) continue;
    agentdata__Pair pair(field.name, value);
    pair.soap = source.soap;
    pair.localizeValue = field.typeCode == kFieldTypeEnum;
    source.parameters.push_back(std::move(pair));
  }
}

void writeParameters(VTaskData& taskData, const agentdata__JobSource& source, int scope,
                     int nameEncoding) {
  using namespace job_parameters;
  // Oracle jobs carry the file options of the local file system.
  const int32_t fieldSource = source.dataSourceCode == kOracle ? kLocalFile : source.dataSourceCode;
  const agentdata__DataSource* details = DataSources::instance().detailsFor(fieldSource);
  if (details == nullptr) return;
  for (const agentdata__Field& field : details->fields) {
    const int key = KeyForScope(field, scope);
    if (!HasScope(field, scope)) {
      if (key != 0) taskData.DeleteKey(key, key);
      continue;
    }
    if (key == 0) continue;
    const agentdata__Pair* found = nullptr;
    for (const agentdata__Pair& pair : source.parameters)
      if (SameName(pair.field, field.name)) {
        found = &pair;
        break;
      }
    std::string value = found != nullptr ? found->value : field.defaultValue;
    if (value.empty()) {
      taskData.DeleteKey(key, key);
      continue;
    }
    value = WriteBackupType(source.dataSourceCode, field, value);
    if (scope == kParameterScopeJob && source.dataSourceCode == kSystemStateSource &&
        SameName(field.name, "SystemFiles") && getOSVersionCode() > 6)
      value = "True";
    if (IsRepeatedList(key)) {
      if (nameEncoding == kNameEncodingAnsi) value = AnsiEncoding().fromUTF8(value);
      taskData.SetRawValue(key, value);
    } else {
      taskData.SetValue(key, value);
    }
  }
}

void clearRestoreCredentials(VTaskData& taskData, int dataSource) {
  using namespace job_parameters;
  if (dataSource == kSqlServer || dataSource == kSql2012) {
    taskData.SetValue(kSqlRestoreUser, std::string());
    taskData.ClearEncryptedValue(kSqlRestorePassword);
    return;
  }
  if (dataSource != kSharePoint) {
    taskData.SetValue(kSqlRestoreUser, std::string());
    taskData.ClearEncryptedValue(kSqlRestorePassword);
  }
  taskData.SetValue(kSharePointRestoreUser, std::string());
  taskData.ClearEncryptedValue(kSharePointRestorePassword);
}

void addToCustomInfoPairList(std::vector<agentdata__CustomObject>& customInfo,
                             const agentdata__PairList& pairs, struct soap* soap) {
  using namespace job_parameters;
  PrivatePairList merged;
  merged.list.foolDotNet = pairs.foolDotNet;
  agentdata__CustomObject* existing = nullptr;
  for (agentdata__CustomObject& object : customInfo)
    if (object.objectIdCode == kPairListCode) {
      existing = &object;
      break;
    }
  if (existing != nullptr) {
    std::istringstream stored(existing->xmlObject);
    agentdata__PairList::readXml(stored, merged.list);
  }
  for (const agentdata__Pair& pair : pairs.entries)
    merged.list.entries.emplace_back(merged.list.soap, pair);
  agentdata__CustomObject object(soap, ListXml(merged.list));
  if (existing != nullptr)
    *existing = object;
  else
    customInfo.push_back(std::move(object));
}

bool EnableApplicationAwarenessHelper(std::vector<agentdata__CustomObject>& customInfo,
                                      const std::string& option, bool enabled) {
  using namespace job_parameters;
  try {
    PrivatePairList pairs;
    pairs.list.foolDotNet = true;
    pairs.add(option, boolText(enabled), true);
    struct soap* soap = customInfo.empty() ? nullptr : customInfo.front().soap;
    addToCustomInfoPairList(customInfo, pairs.list, soap);
    return true;
  } catch (...) {
    TraceError("EnableApplicationAwarenessHelper",
               "Couldn't store application awareness state in customInfo");
    return false;
  }
}

bool storeVsphereApplicationAwareness(agentdata__JobConfig& job, bool enable) {
  using namespace job_parameters;
  try {
    PrivatePairList pairs;
    pairs.add("EnableApplicationAwareness", boolText(enable), true);
    addToCustomInfoPairList(job.customInfo, pairs.list, job.soap);
    return true;
  } catch (...) {
    TraceError("agentdata__JobConfig::EnableVsphereApplicationAwareness",
               "Couldn't store application awareness state in customInfo");
    return false;
  }
}

bool storeVolumeImageApplicationAwareness(agentdata__JobConfig& job, bool enable) {
  using namespace job_parameters;
  try {
    PrivatePairList pairs;
    pairs.list.foolDotNet = true;
    pairs.add("ENABLE_SQL_SERVER_AWARENESS", boolText(enable), true);
    addToCustomInfoPairList(job.customInfo, pairs.list, job.soap);
    return true;
  } catch (...) {
    TraceError("agentdata__JobConfig::EnableVolumeImageApplicationAwareness",
               "Couldn't store VolumeImage application awareness state in customInfo");
    return false;
  }
}

bool IsPluginSupported(int jobType) {
  using namespace job_parameters;
  int32_t enabled = 0;
  if (readAgentRegistryInt("EnableEOFPlugins", enabled, 0) >= 0 && enabled > 0) return true;
  const std::string name = jobType == 5 ? std::string("SQLSERVER_70") : JobType::to_str(jobType);
  for (const char* endOfLife : {"EXCHMAPI", "SHAREPOINT", "SQLSERVER_70"}) {
    if (!SameName(name, endOfLife)) continue;
    I18NMessage::LogMessage(msg::kUnsupportedPluginType, "VADI", 3, I18NMessage::Parameter(name));
    csl::OVTrace trace(1);
    trace.Begin(__FILE__, "IsPluginSupported", __LINE__)
        << "Unsupported plugin type " << name << ". Create job failed";
    return false;
  }
  return true;
}

std::string sqlInstanceName(const std::string& server, const std::string& instance) {
  using namespace job_parameters;
  if (instance.empty() || SameName(instance, "MSSQLSERVER")) return server;
  return server + "\\" + instance;
}

}  // namespace vorm

namespace vorm {

void installApplicationAwarenessOperations() {
  using namespace job_parameters;
  JobConfigOperations operations = currentJobConfigOperations();
  operations.enableVsphereApplicationAwareness = storeVsphereApplicationAwareness;
  operations.enableVolumeImageApplicationAwareness = storeVolumeImageApplicationAwareness;
  installJobConfigOperations(std::move(operations));
}

}  // namespace vorm
