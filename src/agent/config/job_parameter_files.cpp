// The parameter files of one job run: each backup or restore option set the
// console sends with a job start becomes a task-data file of its own beside
// the job file, and the job engine is given their names.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/browsing_hooks.h"
#include "agent/config/catalog_file.h"
#include "agent/config/conversions.h"
#include "agent/config/data_sources.h"
#include "agent/config/job_parameters.h"
#include "agent/config/job_registration.h"
#include "agent/config/job_saving.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/token_list.h"
#include "agent/config/vault_settings.h"
#include "agent/config/xml_document.h"
#include "csl/ov_trace.h"
#include "csl/v_file_name.h"
#include "formats/catalog_stream.h"
#include "formats/task_data.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/notification_context.h"
#include "ovccl/base64.h"
#include "ovccl/encoding.h"
#include "ovccl/path_utils.h"
#include "platform/ascii_case.h"
#include "plugins/host/exchange_plugins.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/host/selection_names.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace job_parameter_files {

enum Key : int {
  kPlugins = 14,
  kEncPassword = 104,
  kBandwidthThrottling = 219,
  kLogToFile = 401,
  kLogDetail = 402,
  kLogFormat = 403,
  kBackupDestination = 1001,
  kBackupRetention = 1012,
  kBackupDeferAfter = 1016,
  kBackupSkipUnchanged = 1019,
  kBackupUseRetry = 1021,
  kBackupRetryDelay = 1022,
  kBackupDeltaProcessing = 1026,
  kRestoreSource = 2001,
  kRestoreUseOrigDirs = 2002,
  kRestoreDestination = 2003,
  kRestoreInclude = 2005,
  kRestoreExclude = 2006,
  kRestoreOverwrite = 2007,
  kRestoreSystemState = 2017,
  kRestoreExchInclude = 2026,
  kRestoreExchServer = 2030,
  kRestoreMapiServer = 2032,
  kRestoreMapiFolder = 2042,
  kRestoreMapiTo = 2043,
  kRestoreRenameOverwrite = 2048,
  kSqlInclude = 2101,
  kSqlNoRecovery = 2102,
  kSqlDatabase = 2104,
  kSqlServer = 2105,
  kSqlUser = 2106,
  kSqlPassword = 2107,
  kSqlRestoreFile = 2108,
  kSqlWithReplace = 2109,
  kSqlFallbackPath = 2112,
  kSqlDatabaseTo = 2114,
  kSqlLogTo = 2115,
  kMountPoint = 2501,
  kMountShareUser = 2502,
  kMountSharePassword = 2503,
  kMountProvider = 2504,
  kMountTimeout = 2505,
  kMountExtensions = 2507,
  kMountIscsiHosts = 2509,
  kMountVolumeMap = 2510,
  kMountCacheBlockSize = 2511,
  kMountCacheSize = 2512,
  kWindowsUser = 3491,
  kWindowsPassword = 3492,
  kWindowsDomain = 3493,
  kShareUser = 3511,
  kShareDomain = 3512,
  kSharePassword = 3513,
};

// vSphere restore fields by their restore keys.
enum VsphereKey : int {
  kVsphereHost = 1422,
  kVsphereDatastore = 1423,
  kVsphereFolder = 1424,
  kVsphereFallbackFirst = 1426,
  kVsphereFallbackSecond = 1427,
};

enum DataSource : int32_t {
  kSystemState = 3,
  kRsm = 4,
  kEventLogs = 5,
  kTerminalServices = 6,
  kExch = 7,
  kExchMapi = 8,
  kSqlServerSource = 9,
  kExchangeVss = 16,
  kExchange2010 = 18,
  kVsphere = 19,
  kSql2012 = 20,
  kVolumeImage = 21,
};

enum Consumer : int32_t { kLocalSystem = 0, kSqlServerConsumer = 1 };

constexpr int32_t kPairListId = 0;
constexpr int32_t kNamedListId = 1;
constexpr int32_t kJobTypeExchangeVss = 11;
constexpr int32_t kJobTypeExchange2010 = 13;
constexpr int32_t kOperationMount = 21;
constexpr int32_t kOperationRestoreApp = 22;
constexpr int32_t kOperationRestoreAppMountOnly = 23;
constexpr int kRestoreFieldPurpose = 2;
constexpr int kAgentTypeServer0First = 6;
constexpr int kAgentTypeServer0Second = 9;
constexpr int kDiskFull = -3;
constexpr int kFilePart = 8;
constexpr int kVolumePart = 6;
constexpr int kLastDirectoryPart = 7;
constexpr int kDirectorySection = 13;

const char* const kTrue = "True";
const char* const kFalse = "False";

const char* BoolText(bool value) { return value ? kTrue : kFalse; }

bool SameName(const std::string& a, const std::string& b) {
  return platform::EqualsIgnoringCase(a, b);
}

void Trace(const char* function, int line, const std::string& text) {
  csl::OVTrace trace(1);
  trace.Begin(__FILE__, function, line) << text;
}

const ovccl::Encoding& AnsiEncoding() {
  static const ovccl::Encoding encoding{false, 8};
  return encoding;
}

// Selections and destinations of an ANSI job reach the engine in the ANSI
// code page.
std::string ForJob(const std::string& text, int nameEncoding) {
  if (nameEncoding != vorm::kNameEncodingAnsi) return text;
  try {
    return AnsiEncoding().fromUTF8(text);
  } catch (const std::runtime_error&) {
    throw vorm::PelmarException(-vorm::Status::UNKNOWN_ERROR);
  }
}

std::string QuotedList(const std::vector<std::string>& entries) {
  TokenList list(", ");
  list.assign(entries);
  return list.join(true);
}

std::string EscapedList(const std::vector<std::string>& entries) {
  std::vector<std::string> escaped;
  escaped.reserve(entries.size());
  for (const std::string& entry : entries) escaped.push_back(vorm::caretEscapedCopy(entry));
  return QuotedList(escaped);
}

std::string Part(const std::string& text, int part) {
  VFileName name(text);
  return name.GetPart(part).ToStdString();
}

std::string WithPart(const std::string& text, int part, const std::string& value) {
  VFileName name(text);
  name.SetPart(part, value.c_str());
  return name.GetName().ToStdString();
}

// The selector texts of one list, in the job's name encoding.
std::vector<std::string> SelectorTexts(const std::vector<agentdata__ObjectSelector>& selectors,
                                       int32_t code, int nameEncoding) {
  std::vector<std::string> texts;
  if (selectors.empty()) return texts;
  for (const std::string& text : agentdata__ObjectSelector::to_selectors(selectors, code))
    texts.push_back(ForJob(text, nameEncoding));
  return texts;
}

void Append(std::vector<std::string>& target, const std::vector<std::string>& texts) {
  target.insert(target.end(), texts.begin(), texts.end());
}

// A backup device of kind 4 or 5 with that name (none until browsing
// installs its device lister).
bool IsBackupDeviceName(const std::string& name, const vorm::AgentInfo& agentInfo) {
  if (name.empty()) return false;
  for (const std::string& device : vorm::listBackupDevices(agentInfo, {4, 5}))
    if (platform::EqualsIgnoringCase(device, name)) return true;
  return false;
}

// The name of the computer this agent stands for: the virtual server of a
// cluster agent, otherwise the host.
std::string AgentComputerName(const vorm::AgentInfo& agentInfo) {
  vorm::ParentAgentFacts facts;
  if (agentInfo.getParentFacts(facts) && facts.kind == 1 && !facts.virtualServerName.empty())
    return facts.virtualServerName;
  ComputerInfo* info = agentInfo.getComputerInfo(nullptr);
  return info == nullptr ? std::string() : info->m_hostName;
}

std::string PluginName(int32_t dataSource) {
  const int32_t code = vorm::DataSources::instance().value2code(dataSource);
  const char* name = findPluginInfo(code).name;
  return name == nullptr ? std::string() : std::string(name);
}

void LoadJob(agentdata__JobConfig& job) {
  int status = 0;
  try {
    status = job.load(true, false);
  } catch (vorm::PelmarException& cause) {
    vorm::PelmarException failure(-vorm::Status::CANNOT_LOAD_JOB_CONFIG, "load");
    failure.nested.push_back(cause);
    throw failure;
  }
  // The schedule's warnings (no "Schedule.cfg", a line skipped) say nothing
  // about the job file itself.
  if (status < 0) throw vorm::PelmarException(-vorm::Status::CANNOT_LOAD_JOB_CONFIG, "load");
}

std::string FilePart(const std::string& name, uint32_t number, const char* extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "_%08u", number);
  return name + digits + extension;
}

// The parameters of one restore source, looked up by name: only those with
// a value count.
class RestoreParameters {
 public:
  explicit RestoreParameters(const agentdata__JobSource& source) : source_(source) {
    for (const agentdata__Pair& pair : source.parameters) {
      if (!vorm::JobParameterName::is_known(pair.field)) {
        // The name only: values may be secrets.
        Trace("agentdata__JobConfig::saveParameters", __LINE__,
              "Restore parameter [" + pair.field + "] not recognized.");
      }
    }
  }
  std::optional<std::string> get(const std::string& name) const {
    for (const agentdata__Pair& pair : source_.parameters)
      if (!pair.value.empty() && SameName(pair.field, name)) return pair.value;
    return std::nullopt;
  }

 private:
  const agentdata__JobSource& source_;
};

struct RestoreContext {
  agentdata__JobConfig& job;
  agentdata__RestoreOptions& options;
  VTaskData& file;
  int nameEncoding;
  int32_t operation;
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
  bool destinationHandled = false;
};

void WriteSqlCredentials(RestoreContext& context, const agentdata__JobSource& source,
                         int32_t code) {
  const agentdata__Credentials* credentials = nullptr;
  if (!source.credentials.empty()) {
    credentials = &source.credentials.front();
  } else if (!context.job.sources.empty() && !context.job.sources.front().credentials.empty()) {
    credentials = &context.job.sources.front().credentials.front();
  }
  agentdata__Credentials none;
  if (credentials == nullptr) credentials = &none;
  if (credentials->consumerCode == kSqlServerConsumer) {
    context.file.SetValue(kSqlUser, credentials->username);
    context.file.SetEncryptedValueCString(kSqlPassword, credentials->password.c_str());
    return;
  }
  if (credentials->consumerCode == kLocalSystem) {
    context.file.SetValue(kWindowsUser, credentials->username);
    context.file.SetEncryptedValueCString(kWindowsPassword, credentials->password.c_str());
    context.file.SetValue(kWindowsDomain, credentials->domain);
  }
  vorm::clearRestoreCredentials(context.file, code);
}

void WriteSqlServer(RestoreContext& context, const agentdata__JobSource& source,
                    const std::vector<std::string>& includes, const RestoreParameters& parameters) {
  VTaskData& file = context.file;
  file.SetValue(kPlugins, PluginName(kSqlServerSource));
  if (!includes.empty()) {
    std::vector<std::string> doubled;
    for (std::string include : includes) {
      const size_t at = include.find(":\\");
      if (at != std::string::npos) include.insert(at + 2, "\\");
      doubled.push_back(include);
    }
    file.SetRawValue(kSqlInclude, QuotedList(doubled));
  }
  context.destinationHandled = true;
  const std::string& destination = context.options.destination;
  if (destination.empty()) {
    if (auto instance = parameters.get("Instance")) {
      std::string path = *instance;
      const size_t at = path.find(":\\");
      if (at != std::string::npos)
        path = ovccl::joinPath(path.substr(0, at + 2), path.substr(at + 2), "");
      path = ovccl::joinPath(ovccl::joinPath(path, "", ""), "", "");
      file.SetValue(kSqlServer, Part(path, kDirectorySection));
    }
    if (auto database = parameters.get("Database"))
      file.SetValue(kSqlDatabase, Part(*database, kFilePart));
  } else {
    file.SetValue(kSqlRestoreFile, destination);
    file.SetValue(kSqlServer, "NONE");
    file.SetValue(kRestoreUseOrigDirs, kFalse);
  }
  WriteSqlCredentials(context, source, kSqlServerSource);
  context.options.existingFileActionCode = 0;
}

void WriteSql2012(RestoreContext& context, const agentdata__JobSource& source,
                  const std::vector<std::string>& includes, const RestoreParameters& parameters) {
  VTaskData& file = context.file;
  file.SetValue(kPlugins, PluginName(kSql2012));
  if (!includes.empty()) {
    file.SetRawValue(kSqlInclude, QuotedList(includes));
    Append(context.includes, includes);
  }
  context.destinationHandled = true;
  const std::string& destination = context.options.destination;
  if (destination.empty()) {
    std::string server;
    if (auto instance = parameters.get("Instance")) {
      server = AgentComputerName(*context.job.agentInfo) + "\\" + *instance;
      file.SetValue(kSqlServer, server);
    }
    if (auto value = parameters.get("WithReplace")) file.SetValue(kSqlWithReplace, *value);
    if (auto value = parameters.get("NoRecovery")) file.SetValue(kSqlNoRecovery, *value);
    if (auto value = parameters.get("UseOrigDirs")) file.SetValue(kRestoreUseOrigDirs, *value);
    if (auto value = parameters.get("FallbackPath")) file.SetValue(kSqlFallbackPath, *value);
    if (auto database = parameters.get("Database")) {
      std::string encoded;
      bool encodedOk = false;
      try {
        encodedOk = ovccl::Base64::encode(*database, encoded);
      } catch (const ovccl::Base64::exception&) {
        encodedOk = false;
      }
      if (!encodedOk) {
        Trace("agentdata__JobConfig::saveParameters", __LINE__,
              "ERROR: Cannot encode database name [" + *database + "]");
        throw vorm::PelmarException(-vorm::Status::FAILED_BASE64_ENCODE, *database);
      }
      file.SetValue(kSqlDatabase, encoded);
      file.SetValue(kRestoreUseOrigDirs, kFalse);
      file.SetRawValue(kRestoreDestination, ovccl::joinPath(server, *database, ""));
    }
  } else {
    file.SetValue(kSqlRestoreFile, destination);
    file.SetValue(kSqlServer, "NONE");
    file.SetValue(kRestoreUseOrigDirs, kFalse);
    file.SetRawValue(kRestoreDestination, destination);
    // Only the set's own account may reach the restored server.
    for (agentdata__JobSource& jobSource : context.job.sources) jobSource.credentials.clear();
  }
  WriteSqlCredentials(context, source, kSql2012);
  context.options.existingFileActionCode = 0;
}

void WriteVsphere(RestoreContext& context, const RestoreParameters& parameters,
                  const std::vector<std::string>& includes,
                  const std::vector<std::string>& excludes) {
  Append(context.includes, includes);
  Append(context.excludes, excludes);
  std::string host, datastore, folder;
  bool fallback = false;
  if (const agentdata__DataSource* details = vorm::DataSources::instance().detailsFor(kVsphere)) {
    for (const agentdata__Field& field : details->fields) {
      const int key = field.keyFor(kRestoreFieldPurpose);
      const std::string value = parameters.get(field.name).value_or(std::string());
      switch (key) {
        case kVsphereHost:
          host = value;
          break;
        case kVsphereDatastore:
          datastore = value;
          break;
        case kVsphereFolder:
          folder = value;
          break;
        case kVsphereFallbackFirst:
        case kVsphereFallbackSecond:
          fallback = fallback || vorm::stringToBool(value);
          break;
        default:
          break;
      }
    }
  }
  // The engine splits the destination at "&" and "=": such values would
  // name another datastore, host or folder than the one chosen.
  for (const std::string* value : {&host, &datastore, &folder}) {
    if (value->find_first_of("&=") != std::string::npos)
      throw vorm::PelmarException(-vorm::Status::CANNOT_SAVE_RESTORE_OPTIONS, context.job.jobId);
  }
  if (fallback) {
    context.file.SetValue(kRestoreUseOrigDirs, kFalse);
    context.file.SetRawValue(kRestoreDestination, "datastore=" + datastore + "&host=" + host);
    context.destinationHandled = true;
  } else if (!folder.empty()) {
    context.file.SetValue(kRestoreUseOrigDirs, kFalse);
    context.file.SetRawValue(kRestoreDestination, "datastore=" + datastore + "&folder=" + folder);
    context.destinationHandled = true;
  }
  if (context.operation == kOperationMount) context.file.SetValue(kMountExtensions, "vSphereMount");
}

void WriteSource(RestoreContext& context, const agentdata__JobSource& source) {
  VTaskData& file = context.file;
  int32_t code = source.dataSourceCode;
  if (code == vorm::DataSources::kUnknownDataSource && !context.job.sources.empty())
    code = context.job.sources.front().dataSourceCode;

  if (!source.credentials.empty() && !source.credentials.front().username.empty()) {
    const agentdata__Credentials& account = source.credentials.front();
    file.SetValue(kShareUser, account.username);
    file.SetEncryptedValueCString(kSharePassword, account.password.c_str());
    file.SetValue(kShareDomain, account.domain);
  }
  const std::vector<std::string> includes =
      SelectorTexts(source.include, code, context.nameEncoding);
  const std::vector<std::string> excludes =
      SelectorTexts(source.exclude, code, context.nameEncoding);
  const RestoreParameters parameters(source);
  const std::string& destination = context.options.destination;

  switch (code) {
    case kSystemState:
      file.SetValue(kRestoreSystemState, kTrue);
      break;
    case kRsm:
      context.includes.push_back("$RSM$:\\.\\*.*");
      break;
    case kEventLogs:
      context.includes.push_back("$EVTL$:\\.\\*.*");
      break;
    case kTerminalServices:
      context.includes.push_back("$TS$:\\.\\*.*");
      break;
    case kExch: {
      if (!includes.empty()) {
        std::vector<std::string> rebuilt;
        for (const std::string& include : includes) {
          std::string text = vorm::caretEscapedCopy(include);
          const std::string volume = Part(text, kVolumePart);
          if (volume != "$EXCH$") {
            text = WithPart(text, kVolumePart, "$EXCH$");
            if (volume == "*") text = WithPart(text, kLastDirectoryPart, ".");
          }
          rebuilt.push_back(text);
        }
        file.SetRawValue(kRestoreExchInclude, QuotedList(rebuilt));
      }
      file.SetValue(kRestoreExchServer, source.topLevelContainer.name);
      context.options.existingFileActionCode = 4;
      break;
    }
    case kExchMapi: {
      for (const auto& [texts, target] :
           {std::pair{&includes, &context.includes}, std::pair{&excludes, &context.excludes}}) {
        for (const std::string& text : *texts)
          target->push_back(Part(text, kVolumePart) == "$EXCHMAPI$"
                                ? text
                                : WithPart(text, kVolumePart, "$EXCHMAPI$"));
      }
      file.SetRawValue(kRestoreDestination, "Exchange MAPI");
      if (destination.empty()) {
        file.SetValue(kRestoreMapiTo, "Original");
      } else {
        file.SetValue(kRestoreMapiTo, "PST");
        file.SetRawValue(kRestoreMapiFolder, ForJob(destination, context.nameEncoding));
      }
      std::string server;
      if (context.job.nativeJob) {
        if (!context.job.sources.empty())
          server = context.job.sources.front().topLevelContainer.name;
      } else {
        server = vorm::exchangeMapiServerName(*context.job.agentInfo);
      }
      if (server.empty()) throw vorm::PelmarException(-vorm::Status::UNKNOWN_ERROR);
      file.SetValue(kRestoreMapiServer, server);
      context.destinationHandled = true;
      context.options.existingFileActionCode = 4;
      break;
    }
    case kSqlServerSource:
      WriteSqlServer(context, source, includes, parameters);
      break;
    case 11:
    case 15:
    case 22:
    case 23:
    case 24:
    case 25:
      break;
    case kExchangeVss:
    case kExchange2010: {
      Append(context.includes, includes);
      Append(context.excludes, excludes);
      if (destination.empty()) break;
      VFileName name(destination);
      const std::string root = name.GetRootPrefix().ToStdString();
      if (code == kExchangeVss && isExchangeVssRoot(root)) {
        file.SetRawValue(kRestoreDestination,
                         ForJob(exchangeVssTaskPath(destination), context.nameEncoding));
      } else if (code == kExchange2010 && isExchange2010Root(root)) {
        file.SetRawValue(kRestoreDestination, exchange2010RestoreDestination(destination));
      } else {
        break;
      }
      file.SetValue(kRestoreUseOrigDirs, kFalse);
      context.destinationHandled = true;
      break;
    }
    case kVsphere:
      WriteVsphere(context, parameters, includes, excludes);
      break;
    case kSql2012:
      WriteSql2012(context, source, includes, parameters);
      break;
    case kVolumeImage: {
      file.SetValue(kPlugins, PluginName(kVolumeImage));
      Append(context.includes, includes);
      const int32_t operation = context.operation;
      if (operation == kOperationMount || operation == kOperationRestoreApp ||
          operation == kOperationRestoreAppMountOnly) {
        file.SetValue(kMountProvider, PluginName(kVolumeImage));
        if (auto value = parameters.get("VolumeImage_VolumeMountMap"))
          file.SetRawValue(kMountVolumeMap, *value);
        if (auto value = parameters.get("VolumeImage_RestoreDatabaseTo"))
          file.SetValue(kSqlDatabaseTo, *value);
        if (auto value = parameters.get("VolumeImage_RestoreLogTo"))
          file.SetValue(kSqlLogTo, *value);
        if (auto value = parameters.get("NoRecovery")) file.SetValue(kSqlNoRecovery, *value);
        if (auto value = parameters.get("WithReplace")) file.SetValue(kSqlWithReplace, *value);
      }
      break;
    }
    default:
      Append(context.includes, includes);
      Append(context.excludes, excludes);
      break;
  }
  vorm::writeParameters(file, source, vorm::kParameterScopeRestore, context.nameEncoding);
}

// Custom information of a restore set: bandwidth and mount options, the
// iSCSI initiators of a vSphere mount.
void WriteCustomInfo(RestoreContext& context) {
  VTaskData& file = context.file;
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  for (const agentdata__CustomObject& object : context.options.customInfo) {
    std::istringstream stream(object.xmlObject);
    if (object.objectIdCode == kPairListId) {
      agentdata__PairList list;
      list.soap_default(&proxy);
      if (!vorm::ReadXmlDocument(list, stream, vorm::kXmlDocumentMbMode))
        throw std::runtime_error("custom information is no pair list");
      for (const agentdata__Pair& pair : list.entries) {
        const std::string& name = pair.field;
        if (SameName(name, "EnableBandwidthThrottling")) {
          file.SetValue(kBandwidthThrottling, BoolText(!SameName(pair.value, "FALSE")));
        } else if (SameName(name, "MountPoint")) {
          file.SetValue(kMountPoint, pair.value);
        } else if (SameName(name, "MountTimeout")) {
          file.SetValue(kMountTimeout, std::to_string(std::atoi(pair.value.c_str())));
        } else if (SameName(name, "ShareUser")) {
          file.SetValue(kMountShareUser, pair.value);
        } else if (SameName(name, "SharePassword")) {
          file.SetEncryptedValueCString(kMountSharePassword, pair.value.c_str());
        } else if (SameName(name, "SafesetReadCacheBlockSize")) {
          file.SetValue(kMountCacheBlockSize, pair.value);
        } else if (SameName(name, "SafesetReadCacheSize")) {
          file.SetValue(kMountCacheSize, std::to_string(std::atoi(pair.value.c_str())));
        }
      }
    } else if (object.objectIdCode == kNamedListId) {
      agentdata__NamedList list;
      list.soap_default(&proxy);
      if (!vorm::ReadXmlDocument(list, stream, vorm::kXmlDocumentMbMode))
        throw std::runtime_error("custom information is no named list");
      if (SameName(list.field, "iscsiinitiatorslist")) {
        std::string joined;
        for (const std::string& value : list.values) joined += (joined.empty() ? "" : ",") + value;
        file.SetValue(kMountIscsiHosts, joined);
      }
    }
  }
}

int32_t OperationOf(const agentdata__RestoreOptions& options) {
  constexpr int32_t kJobOperationTypeId = 11;
  std::string text;
  for (const agentdata__CustomObject& object : options.customInfo)
    if (object.objectIdCode == kJobOperationTypeId) text = object.xmlObject;
  return text.empty() ? -1 : vorm::JobOperation::from_str(text);
}

std::string WriteRestoreFile(agentdata__JobConfig& job, agentdata__RestoreOptions& options,
                             const std::string& jobName) {
  if (options.dataSources.empty())
    throw vorm::PelmarException(-vorm::Status::CANNOT_SAVE_RESTORE_OPTIONS);
  const vorm::AgentInfo& agentInfo = *job.agentInfo;
  const std::string fileName = FilePart(jobName, options.safesetId, ".vpr");
  const std::string path = ovccl::joinPath(agentInfo.getConfigDirectory(), fileName, "/");
  VTaskData file(path);

  RestoreContext context{job, options, file, job.processing.nameEncodingCode, OperationOf(options),
                         {},  {}};
  if (!options.password.empty())
    file.SetEncryptedValueCString(kEncPassword, options.password.c_str());

  // The safeset in its vault slot, on a device, or in a folder.
  const std::string source = options.source.empty() ? job.processing.destination : options.source;
  // The catalogue's path also refuses a job name that is no plain name.
  const std::string catalogue = vorm::catalogFile(job.name, options.safesetId, agentInfo);
  std::string number = catalogue.substr(catalogue.find_last_of('/') + 1);
  number = number.substr(0, number.rfind('.'));
  const int agentType = agentInfo.getAgentType();
  std::string sourceText;
  if (agentType == kAgentTypeServer0First || agentType == kAgentTypeServer0Second) {
    sourceText = "Server0:" + number;
  } else if (std::string slot = vorm::vaultSlotReference(source, agentInfo); !slot.empty()) {
    sourceText = slot + number;
  } else if (IsBackupDeviceName(source, agentInfo)) {
    sourceText = source + number + ".SSI";
  } else {
    sourceText = ovccl::joinPath(source, number + ".SSI", "");
  }
  file.SetValue(kRestoreSource, sourceText);

  for (const agentdata__JobSource& dataSource : options.dataSources)
    WriteSource(context, dataSource);

  if (!context.includes.empty()) file.SetRawValue(kRestoreInclude, EscapedList(context.includes));
  if (!context.excludes.empty()) file.SetRawValue(kRestoreExclude, EscapedList(context.excludes));
  if (!context.destinationHandled) {
    if (options.destination.empty()) {
      file.RemoveKey(kRestoreDestination);
      file.SetValue(kRestoreUseOrigDirs, kTrue);
    } else {
      file.SetRawValue(kRestoreDestination, ForJob(options.destination, context.nameEncoding));
      file.SetValue(kRestoreUseOrigDirs, kFalse);
    }
  }
  if (options.logSettings != nullptr) {
    constexpr int32_t kUnknownLogCode = 5;
    const agentdata__JobLogSettings& log = *options.logSettings;
    file.SetValue(kLogToFile, BoolText(log.createLog));
    file.SetValue(kLogDetail, log.levelCode == kUnknownLogCode
                                  ? std::string("NONE")
                                  : vorm::JobLogLevel::to_str(log.levelCode));
    file.SetValue(kLogFormat, log.formatCode == kUnknownLogCode
                                  ? std::string("BRIEF")
                                  : vorm::JobLogFormat::to_str(log.formatCode));
  }
  static const char* const kActionTexts[] = {"Overwrite", "Overwrite", "Skip", "Incoming",
                                             "Existing"};
  const int32_t action = options.existingFileActionCode;
  if (action >= 0 && action <= 4) {
    file.SetValue(kRestoreOverwrite, BoolText(action != 1));
    file.SetValue(kRestoreRenameOverwrite, kActionTexts[action]);
  } else {
    file.RemoveKey(kRestoreOverwrite);
    file.RemoveKey(kRestoreRenameOverwrite);
  }
  try {
    WriteCustomInfo(context);
  } catch (const std::exception&) {
    throw vorm::PelmarException(-vorm::Status::CANNOT_SAVE_RESTORE_OPTIONS, job.jobId);
  }

  const int status = file.SaveToFile(path);
  if (status == kDiskFull) {
    vorm::PelmarException source(-vorm::Status::AGENT_DISK_IS_FULL);
    vorm::PelmarException raised(0);
    vorm::tracePelmarException(raised, __FILE__, "agentdata__JobConfig::saveParameters", __LINE__,
                               source);
    throw raised;
  }
  if (status < 1)
    throw vorm::PelmarException(-vorm::Status::CANNOT_SAVE_RESTORE_OPTIONS, job.jobId);
  return fileName;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

}  // namespace job_parameter_files

int agentdata__JobConfig::saveParameters(std::vector<agentdata__BackupOptions>& options,
                                         std::string& files) {
  using namespace job_parameter_files;
  Trace("agentdata__JobConfig::saveParameters", __LINE__, "backup");
  LoadJob(*this);
  std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
    return a.sources.size() < b.sources.size();
  });

  std::vector<std::string> names;
  uint32_t position = 0;
  for (agentdata__BackupOptions& set : options) {
    const std::string fileName = FilePart(name, ++position, ".vpb");
    const std::string path = ovccl::joinPath(agentInfo->getConfigDirectory(), fileName, "/");
    VTaskData file(path);

    if (const agentdata__JobProcessing* own = set.processing) {
      if (own->deferAfter != processing.deferAfter)
        file.SetValue(kBackupDeferAfter, std::to_string(own->deferAfter));
      if (own->quickFileScan != processing.quickFileScan) {
        const bool exchange = typeCode == kJobTypeExchangeVss || typeCode == kJobTypeExchange2010;
        file.SetValue(kBackupSkipUnchanged, BoolText(own->quickFileScan && !exchange));
      }
      if (own->retentionId != processing.retentionId)
        file.SetValue(kBackupRetention, own->retentionId);
      if (own->deltaProcessing != processing.deltaProcessing)
        file.SetValue(kBackupDeltaProcessing, BoolText(own->deltaProcessing));
      // As in the job file, an empty destination is the job's vault.
      const std::string& destination =
          own->destination.empty() ? vaultComputerId : own->destination;
      if (destination != processing.destination)
        file.SetValue(kBackupDestination, vorm::storedDestinationText(destination, *agentInfo));
    }
    for (const agentdata__JobSource& source : set.sources)
      vorm::writeParameters(file, source, vorm::kParameterScopeBackup, processing.nameEncodingCode);

    file.SetValue(kBackupRetryDelay, "0");
    file.SetValue(kBackupUseRetry, kFalse);
    for (const agentdata__JobSource& source : set.sources) {
      for (const agentdata__Pair& pair : source.parameters) {
        if (!vorm::JobParameterName::is_known(pair.field)) {
          Trace("agentdata__JobConfig::saveParameters", __LINE__,
                "Backup parameter [" + pair.field + "] not recognized.");
        } else if (SameName(pair.field, "UseRetry")) {
          file.SetValue(kBackupUseRetry, BoolText(SameName(pair.value, "true")));
        } else if (SameName(pair.field, "RetryDelay")) {
          file.SetValue(kBackupRetryDelay, std::to_string(std::atoi(pair.value.c_str())));
        }
      }
    }
    if (file.SaveToFile(path) < 1)
      throw vorm::PelmarException(-vorm::Status::CANNOT_SAVE_BACKUP_OPTIONS, jobId);
    names.push_back(fileName);
  }
  files = JoinNames(names);
  Trace("agentdata__JobConfig::saveParameters", __LINE__, "Status OK");
  return 0;
}

int agentdata__JobConfig::saveParameters(std::vector<agentdata__RestoreOptions>& options,
                                         std::string& files) {
  using namespace job_parameter_files;
  Trace("agentdata__JobConfig::saveParameters", __LINE__, "restore");
  LoadJob(*this);
  const std::string jobName = vorm::jobNameFromPath(jobId.empty() ? name : jobId);
  std::stable_sort(options.begin(), options.end(),
                   [](const auto& a, const auto& b) { return a.safesetId < b.safesetId; });

  std::vector<std::string> names;
  for (agentdata__RestoreOptions& set : options)
    names.push_back(WriteRestoreFile(*this, set, jobName));
  files = JoinNames(names);
  Trace("agentdata__JobConfig::saveParameters", __LINE__, "Status OK");
  return 0;
}
