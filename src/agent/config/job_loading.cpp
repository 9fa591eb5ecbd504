// Loading job definitions from job files: the document, its summary, the
// job type of a stored job, the job list and the catalog search's use of it.

#include <cctype>
#include <filesystem>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/conversions.h"
#include "agent/config/data_sources.h"
#include "agent/config/job_file_keys.h"
#include "agent/config/job_parameters.h"
#include "agent/config/job_sources_load.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/task_data_values.h"
#include "agent/config/token_list.h"
#include "agent/config/vault_settings.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "disk/disk_search.h"
#include "formats/task_data.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/notification_context.h"
#include "ovccl/signature.h"
#include "platform/ascii_case.h"
#include "platform/system_tables.h"
#include "plugins/host/plugin_codes.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace job_loading {

using enum vorm::job_file::Key;

constexpr char kNullTaskId[] = "00000000-0000-0000-0000-000000000000";
constexpr int32_t kBadJobFormat = 22;
constexpr int32_t kSystemVolume = 19;
constexpr int32_t kUnknownJobType = 23;
constexpr int32_t kUncFileJob = 1;
constexpr int32_t kLocalFileJob = 0;
constexpr int32_t kMapFileJob = 21;
constexpr int32_t kVolumeImageSource = 21;
constexpr int32_t kUnknownCompression = 10;
constexpr int32_t kFasterCompression = 0;
constexpr int32_t kLoaded = 0;
constexpr int32_t kFailed = 1;
constexpr int32_t kNotLoaded = 2;
constexpr int kExtensionPart = 9;

std::string Text(const VTaskData& data, int key) { return vorm::TaskDataText(data, key); }

std::string TextOr(const VTaskData& data, int key, const char* absent) {
  std::string value;
  return data.GetValue(key, value) > 0 ? value : std::string(absent);
}

// A pair list with its own notification context, written as XML text.
class OptionPairs {
 public:
  OptionPairs() {
    vorn::SetupNotificationContext(&proxy_);
    list.soap_default(&proxy_);
    list.foolDotNet = true;
  }
  void add(const std::string& field, const std::string& value) {
    list.entries.emplace_back(field, value);
    list.entries.back().soap = &proxy_;
    list.entries.back().localizeField = true;
  }
  std::string xml() {
    std::ostringstream text;
    agentdata__PairList::writeXml(text, list);
    return text.str();
  }
  agentdata__PairList list;

 private:
  pelmar_notificationProxy proxy_;
};

// The summary of one job; the slots of "Global.wyvc" come from the view, so
// a list of many jobs reads that file once.
int FillJobInfo(const std::string& jobName, agentdata__JobInfo& info, VTaskData* taskData,
                const vorm::VaultSlotView& slots) {
  if (jobName.empty()) throw vorm::PelmarException(-603);
  if (taskData == nullptr) {
    info.name = jobName;
    info.typeCode = kBadJobFormat;
    info.type = "BAD_JOB_FORMAT";
    info.jobId = jobName + ":BAD_JOB_FORMAT";
    return 0;
  }
  const std::string originalName = Text(*taskData, kOriginalName);
  info.name = originalName.empty() ? jobName : originalName;
  info.description = Text(*taskData, kDescription);
  info.vaultComputerId = Text(*taskData, kComputerId);
  const std::string taskId = Text(*taskData, kTaskId);
  if (taskId == kNullTaskId) {
    info.typeCode = kBadJobFormat;
    return 0;
  }
  info.jobId = jobName + ":" + taskId;
  const std::string pluginName = Text(*taskData, kPlugins);
  int32_t dataSource = vorm::DataSources::kUnknownDataSource;
  if (!pluginName.empty()) {
    dataSource = vorm::DataSources::instance().code2value(string2code(pluginName));
    info.plugins.push_back(vorm::DataSourceType::to_str(dataSource));
  }
  const std::string destination = Text(*taskData, kDestination);
  const bool vaultMatches = !vorm::isVaultSlotReference(destination) || [&] {
    const std::string stored = slots.computerIdOfReference(destination);
    return !stored.empty() && stored == info.vaultComputerId;
  }();
  info.nativeJob = vaultMatches && originalName.empty();
  info.typeCode = agentdata__JobConfig::jobTypeOf(*taskData);
  info.type = vorm::JobType::to_str(info.typeCode);
  if (info.nativeJob) {
    info.computerName = slots.computerNameOfSlot(slots.findSlot(info.vaultComputerId));
    const bool volumeImage = dataSource == kVolumeImageSource;
    if (vorm::TaskDataBool(*taskData, kSupportBmr, false) && !vorm::consoleApiVersion6Accepted() &&
        !volumeImage) {
      info.nativeJob = false;
      info.plugins.push_back("SYSTEM_VOLUME");
      info.typeCode = kSystemVolume;
      info.type = "SYSTEM_VOLUME";
    }
    if (volumeImage)
      vorm::EnableApplicationAwarenessHelper(
          info.customInfo, "ENABLE_SQL_SERVER_AWARENESS",
          vorm::TaskDataBool(*taskData, kVolumeImageSqlAwareness, false));
  } else {
    info.computerName = Text(*taskData, kOriginalHost);
  }
  return 0;
}

bool EqualUpper(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const std::locale locale;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) return false;
  return true;
}

}  // namespace job_loading

int agentdata__JobConfig::loadJobInfo(const hw_string& jobName, agentdata__JobInfo& info,
                                      hw_task_data* taskData, hw_agent_info owner) {
  using namespace job_loading;
  if (jobName.empty()) throw vorm::PelmarException(-603);
  return FillJobInfo(jobName, info, taskData, vorm::VaultSlotView(*owner));
}

hw_int32 agentdata__JobConfig::jobTypeOf(hw_task_data& taskData) {
  using namespace job_loading;
  const int32_t code = vorm::JobType::from_str(Text(taskData, kPlugins));
  if (code != kUnknownJobType) return code;
  if (vorm::TaskDataBool(taskData, kMappedDrive, false)) return kMapFileJob;
  if (!Text(taskData, kShareUser).empty()) return kUncFileJob;
  const VTDEntry* includes = taskData.findEntry(kInclude);
  if (includes == nullptr || includes->value.empty()) return kLocalFileJob;
  const std::string& text = includes->value;
  TokenList paths(text.find(", ") != std::string::npos ? ", " : ",");
  for (const std::string& path : paths.split(text).tokens())
    if (path.rfind("\\\\", 0) == 0) return kUncFileJob;
  return kLocalFileJob;
}

int agentdata__JobConfig::load(hw_string jobName) {
  using namespace job_loading;
  name = std::move(jobName);
  return load(false, false);
}

int agentdata__JobConfig::loadByJobId(hw_string id, bool withSchedule, bool withPasswords) {
  using namespace job_loading;
  jobId = std::move(id);
  name.clear();
  return load(withSchedule, withPasswords);
}

int agentdata__JobConfig::load(bool withSchedule, bool withPasswords) {
  using namespace job_loading;
  // Identity. Every name reaches the file system through getJobFilePath,
  // which refuses names that are no job's.
  std::string jobName = name;
  if (jobName.empty()) {
    if (jobId.empty()) throw vorm::PelmarException(-603);
    jobName = vorm::jobNameFromPath(jobId);
    if (jobId.find(':') == std::string::npos) jobId.clear();
  }
  const std::string path = agentInfo->getJobFilePath(jobName);
  std::unique_ptr<VTaskData> taskData = agentInfo->loadTaskData(path);
  if (!taskData) throw vorm::PelmarException(-610, path);
  VTaskData& data = *taskData;

  agentdata__JobInfo info;
  info.soap = soap;
  const vorm::VaultSlotView slots(*agentInfo);
  FillJobInfo(jobName, info, taskData.get(), slots);
  name = info.name;
  description = info.description;
  typeCode = info.typeCode;
  type = info.type;
  nativeJob = info.nativeJob;
  computerName = info.computerName;
  local.vaultComputerId = info.vaultComputerId;
  vaultComputerId = nativeJob ? local.vaultComputerId : Text(data, kComputerId);

  if (jobId.empty()) {
    jobId = info.jobId;
  } else if (jobId != info.jobId) {
    throw vorm::PelmarException(-601, std::vector<std::string>{jobId, info.jobId});
  }

  m_signature = ovccl::Signature::hexDigest(&data);
  local.buildVersion = data.agentVersion;
  local.jobGuid = Text(data, kTaskId);
  local.vaultGuid = Text(data, kVaultGuid);

  vorm::buildJobSources(*this, data, jobName, path);
  try {
    for (agentdata__JobSource& source : sources) {
      vorm::readPasswords(data, source, withPasswords);
      vorm::readParameters(data, source, processing.nameEncodingCode);
    }
  } catch (const std::runtime_error&) {
    throw vorm::PelmarException(-1);
  }

  allCommonFilters = false;
  commonFilters.clear();
  TokenList filters(", ");
  for (const std::string& token : filters.split(Text(data, kFilterFile)).tokens()) {
    if (token == "*") {
      allCommonFilters = true;
      commonFilters.clear();
      break;
    }
    VFileName filter(token);
    filter.SetPart(kExtensionPart, "");
    commonFilters.push_back(filter.GetName().ToStdString());
  }

  processing.compressionLevelCode = vorm::CompressionLevel::from_str(Text(data, kCompression));
  if (processing.compressionLevelCode == kUnknownCompression)
    processing.compressionLevelCode = kFasterCompression;
  processing.destination = Text(data, kDestination);
  if (vorm::isVaultSlotReference(processing.destination)) processing.destination = vaultComputerId;
  processing.retentionId = Text(data, kRetention);
  processing.deltaBlockSize = vorm::TaskDataDigits(data, kDeltaBlockSize);
  processing.deferAfter = vorm::TaskDataDigits(data, kDeferAfter);
  processing.deltaProcessing = vorm::TaskDataBool(data, kDeltaProcessing, false);
  processing.quickFileScan = vorm::TaskDataBool(data, kSkipUnchanged, false);
  processing.backupOpenFiles = vorm::TaskDataBool(data, kAllowWriters, false);
  processing.createLocalCatalog = vorm::TaskDataBool(data, kLocalCatalog, false);

  encryption.methodCode = vorm::EncryptionMethod::from_str(Text(data, kEncryptionType));
  encryption.password.clear();
  if (withPasswords) data.GetEncryptedValue(kEncryptionPassword, encryption.password);
  encryption.passwordChanged = false;
  const std::string hint = Text(data, kEncryptionHint);
  if (!hint.empty()) {
    OptionPairs pairs;
    pairs.add("EncryptionPasswordHint", hint);
    encryption.customInfo.emplace_back(soap, pairs.xml());
  }

  log.levelCode = vorm::JobLogLevel::from_str(Text(data, kLogDetail));
  log.formatCode = vorm::JobLogFormat::from_str(Text(data, kLogFormat));
  log.createLog = vorm::TaskDataBool(data, kLogToFile, false);
  log.maxLogCopies = vorm::TaskDataDigits(data, kMaxLogCopies);
  log.purgeExpiredOnly = log.maxLogCopies == 0;

  tape.operatorAssisted = vorm::TaskDataBool(data, kTapeAssist, false);
  tape.ignoreLabel = vorm::TaskDataBool(data, kTapeIgnoreLabel, false);
  tape.initializeTape = vorm::TaskDataBool(data, kTapeInit, false);
  tape.unloadAfterCompletion = vorm::TaskDataBool(data, kTapeUnload, false);
  tape.useEOD = vorm::TaskDataBool(data, kTapeUseEod, false);
  tape.useNewTape = vorm::TaskDataBool(data, kTapeUseNewTape, false);
  tape.tapeLabel = tape.ignoreLabel ? std::string() : Text(data, kTapeLabel);

  int result = 0;
  if (withSchedule) {
    result = loadSchedule();
    scheduleLoadedCode = result >= 0 ? kLoaded : kFailed;
  } else {
    scheduleLoadedCode = kNotLoaded;
  }

  OptionPairs performance;
  performance.add("EnableBandwidthThrottling",
                  vorm::boolText(vorm::TaskDataBool(data, kBandwidthThrottling, true)));
  performance.add("BackupThreadModel", TextOr(data, kBackupThreadModel, "Default"));
  performance.add("RestoreThreadModel", TextOr(data, kRestoreThreadModel, "Default"));
  performance.add("SupportLegacyCompression",
                  vorm::boolText(vorm::TaskDataBool(data, kLegacyCompression, false)));
  vorm::addToCustomInfoPairList(customInfo, performance.list, soap);
  return result;
}

// A bad line costs only itself: the entries read around it stay with the
// job, so saving the job back does not drop its real entries.
int agentdata__JobConfig::loadSchedule() {
  using namespace job_loading;
  agentdata__ScheduleEntryList list;
  list.soap_default(soap);
  list.setAgentInfo(agentInfo);
  const int status = list.load(name, typeCode);
  m_scheduleSignature = list.getSignature();
  if (status == 0 || status == 762) {
    schedule.clear();
    for (const agentdata__ScheduleEntry& entry : list.entries) schedule.emplace_back(entry);
  }
  return status;
}

bool agentdata__catalogSearchRequest::loadJobInfos(hw_agent_info owner, hw_string_list& jobIds) {
  using namespace job_loading;
  owner->listJobs(std::string(), job_infos, soap);
  for (const agentdata__JobInfo& info : job_infos)
    if (info.typeCode == kUncFileJob) jobIds.push_back(info.jobId);
  return !job_infos.empty();
}

agentdata__JobInfo* agentdata__catalogSearchRequest::findJobInfo(const hw_string& id) {
  using namespace job_loading;
  for (agentdata__JobInfo& info : job_infos)
    if (EqualUpper(info.jobId, id)) return &info;
  return nullptr;
}

namespace vorm {

int AgentInfo::listJobs(const std::string& vaultComputerId, std::vector<agentdata__JobInfo>& jobs,
                        struct soap* soap) const {
  using namespace job_loading;
  jobs.clear();
  try {
    const VaultSlotView slots(*this);
    // The scan speaks Windows paths: the folder through the drive table.
    const std::string folder = std::filesystem::absolute(getConfigDirectory()).string();
    const std::optional<std::string> windowsFolder = platform::ToWindowsPath(folder);
    if (!windowsFolder) throw PelmarException(-609);
    const std::string specification = *windowsFolder + "\\*.wyvc";
    DiskSearchContext scan(specification.c_str(), 3, 0);
    scan.namesOnly = true;  // each file is opened anyway
    std::string found;
    while (scan.GetNextFile(found)) {
      const std::string fileName = found.substr(found.find_last_of('\\') + 1);
      const std::string baseName = fileName.substr(0, fileName.rfind('.'));
      if (platform::EqualsIgnoringCase(baseName, "global")) continue;
      try {
        getJobFilePath(baseName);
      } catch (const PelmarException&) {
        continue;  // a file no job may have; never opened
      }
      // The file as found: names differ in case here, unlike on Windows.
      std::unique_ptr<VTaskData> taskData;
      try {
        taskData =
            loadTaskData(folder + (folder.empty() || folder.back() == '/' ? "" : "/") + fileName);
      } catch (const PelmarException&) {
        continue;  // gone since the listing, or a link to nothing
      }
      agentdata__JobInfo info;
      info.soap = soap;
      int result = 0;
      try {
        result = FillJobInfo(baseName, info, taskData.get(), slots);
      } catch (const PelmarException&) {
        continue;
      }
      if (result != 0) throw PelmarException(-609);
      if (info.typeCode == kBadJobFormat) continue;
      if (!vaultComputerId.empty() && info.vaultComputerId != vaultComputerId) continue;
      jobs.push_back(std::move(info));
    }
  } catch (const PelmarException&) {
    throw;
  } catch (VError* error) {
    delete error;
    throw PelmarException(-609);
  } catch (...) {
    throw PelmarException(-609);
  }
  return 0;
}

}  // namespace vorm
