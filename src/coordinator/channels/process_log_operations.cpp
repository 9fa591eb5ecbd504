#include "coordinator/channels/process_log_operations.h"

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "agent/browse/log_manager.h"
#include "agent/config/agent_info.h"
#include "agent/config/log_file_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/core/log_repository_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/core/task_record.h"
#include "coordinator/workers/operation_converter.h"
#include "coordinator/workers/process_manager.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "management/schema/notification_context.h"
#include "management/service/management_agent.h"
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"
#include "patterns/property_set.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace agent::coordinator {

namespace process_log_codes {

constexpr const char* kLogFolder = "Data\\Logs";
constexpr const char* kLogFolderName = "Logs";
constexpr std::int32_t kLoadLast = 0;

// LogFileType codes, in the order of the tag table.
constexpr const char* kLogTypeTags[] = {"INVENTORY", "SERVICE", "BACKUP", "RESTORE",
                                        "SYNCH",     "SUMMARY", ""};
constexpr std::int32_t kLogTypeCount = 7;

constexpr std::int32_t kFieldLogType = 0;
constexpr std::int32_t kFieldJobId = 1;
constexpr std::int32_t kFieldObjectName = 2;

constexpr std::int32_t kCommandBackup = 0;
constexpr std::int32_t kCommandRestore = 1;

[[noreturn]] void throwStatus(vorm::Status::Code code, const std::string& parameter) {
  throw VI18NError(facility::kOstv, vorm::statusCodeMessageId(-code), csl::kSeverityError,
                   VI18NError::Parameter(parameter));
}

}  // namespace process_log_codes

// The coordinator's log folder, with its page marks: shared by every
// channel of the process, kept until the process ends.
class CoordinatorLogFolder {
 public:
  explicit CoordinatorLogFolder(const std::string& folder) : info_(folder), logs_(&info_) {}
  vorm::AgentLogManager& Logs() { return logs_; }

 private:
  vorm::AgentInfo info_;
  vorm::AgentLogManager logs_;
};

class CoordinatorLogPages {
 public:
  // The logs of the folder "Logs" beside the agent's configuration folder
  // ("Data/Configuration"): made on first use, then kept.
  CoordinatorLogFolder& Folder(const std::string& configDirectory) {
    const std::filesystem::path configuration =
        std::filesystem::path(configDirectory).lexically_normal();
    const std::string folder =
        (configuration.parent_path().parent_path() / process_log_codes::kLogFolderName).string() +
        "/";
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<CoordinatorLogFolder>& logs = folders_[folder];
    if (!logs) logs = std::make_unique<CoordinatorLogFolder>(folder);
    return *logs;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<CoordinatorLogFolder>> folders_;
};

std::shared_ptr<CoordinatorLogPages> MakeCoordinatorLogPages() {
  return std::make_shared<CoordinatorLogPages>();
}

namespace {

// The logs a console names on this channel: a name is looked up in the
// coordinator's log folder first (named as the folder's list names them,
// whatever the job id), then among the agent's own. The list itself is the
// agent's: the coordinator lists its folder in its own override.
class CoordinatorLogs : public vorm::LogManager, public vorm::AgentCache {
 public:
  CoordinatorLogs(CoordinatorLogFolder& coordinator, std::function<vorm::LogManager&()> agent,
                  std::function<vorm::AgentCache&()> agentCache)
      : coordinator_(coordinator.Logs()),
        agent_(std::move(agent)),
        agentCache_(std::move(agentCache)) {}

  bool logExists(const std::string& jobId, const std::string& logName) override {
    return InFolder(logName) || agent_().logExists(jobId, logName);
  }
  int getFilteredPage(const std::string& jobId, const std::string& logName,
                      const agentdata__FilteredLogBrowseInfo& browseInfo,
                      vorm__getFilteredLogPageResponse& response) override {
    if (InFolder(logName))
      return coordinator_.getFilteredPage(std::string(), logName, browseInfo, response);
    return agent_().getFilteredPage(jobId, logName, browseInfo, response);
  }
  int loadLogFileList(const std::string& logType, const std::string& jobId,
                      std::vector<agentdata__FileInfo>& entries) override {
    return agent_().loadLogFileList(logType, jobId, entries);
  }
  int loadLogFile(const std::string& jobId, const std::string& logName, bool truncate,
                  std::string& text) override {
    if (InFolder(logName)) return coordinator_.loadLogFile(std::string(), logName, truncate, text);
    return agent_().loadLogFile(jobId, logName, truncate, text);
  }
  void clear() override {
    coordinator_.cache().clear();
    agentCache_().clear();
  }

 private:
  bool InFolder(const std::string& logName) {
    return coordinator_.logExists(std::string(), logName);
  }

  vorm::AgentLogManager& coordinator_;
  std::function<vorm::LogManager&()> agent_;
  std::function<vorm::AgentCache&()> agentCache_;
};

// The agent's browsing with the coordinator's logs before the agent's.
class CoordinatorBrowsing : public vorm::BrowsingServices {
 public:
  CoordinatorBrowsing(std::function<vorm::BrowsingServices&()> agent, CoordinatorLogFolder& logs)
      : agent_(std::move(agent)),
        logs_(
            logs, [this]() -> vorm::LogManager& { return agent_().Logs(); },
            [this]() -> vorm::AgentCache& { return agent_().LogCache(); }) {}

  vorm::LogManager& Logs() override { return logs_; }
  vorm::AgentCache& LogCache() override { return logs_; }
  vorm::FeatureManager& Features() override { return agent_().Features(); }
  vorm::DeviceManager& Devices() override { return agent_().Devices(); }
  vorm::ExchangeHelper& Exchange() override { return agent_().Exchange(); }
  vorm::DataSourceManager& DataSources() override { return agent_().DataSources(); }
  vorm::Safeset& Safesets() override { return agent_().Safesets(); }
  vorm::AgentCache& BrowserCache() override { return agent_().BrowserCache(); }
  vorm::AgentCache& CatalogueCache() override { return agent_().CatalogueCache(); }
  vorm::AgentCache& FeatureOptionCache() override { return agent_().FeatureOptionCache(); }
  std::shared_ptr<PluginApi> CreatePluginApi(int32_t dataSource, vorm::AgentInfo& info) override {
    return agent_().CreatePluginApi(dataSource, info);
  }
  std::shared_ptr<LiveBrowser> CreateLiveBrowser(const agentdata__ObjectBrowseInfo& browser,
                                                 const std::string& dataSourceName) override {
    return agent_().CreateLiveBrowser(browser, dataSourceName);
  }
  int32_t GetLiveFeatures(const vorm__LiveFeaturesRequest& request,
                          vorm__LiveFeaturesResponse& response) override {
    return agent_().GetLiveFeatures(request, response);
  }
  int32_t GetLiveOptions(int32_t optionName, std::vector<std::string>& items) override {
    return agent_().GetLiveOptions(optionName, items);
  }
  int32_t TestMapiPermissions(vorm::AgentInfo& info, const agentdata__Credentials& credentials,
                              std::vector<agentdata__Pair>& permissions) override {
    return agent_().TestMapiPermissions(info, credentials, permissions);
  }
  int32_t StartMapiVerification(vorm::AgentInfo& info, int32_t verifyType,
                                const agentdata__Credentials& credentials,
                                int32_t& processId) override {
    return agent_().StartMapiVerification(info, verifyType, credentials, processId);
  }

 private:
  std::function<vorm::BrowsingServices&()> agent_;
  CoordinatorLogs logs_;
};

}  // namespace

std::string logFilterTag(const std::string& field, const std::string& value) {
  namespace codes = process_log_codes;
  switch (vorm::LogFileFilterField::from_str(field)) {
    case codes::kFieldLogType: {
      const std::int32_t type = vorm::LogFileType::from_str(value);
      if (type < 0 || type >= codes::kLogTypeCount)
        codes::throwStatus(vorm::Status::INVALID_LOG_TYPE, value);
      return codes::kLogTypeTags[type];
    }
    case codes::kFieldJobId:
      return "BACKUP_PLAN:" + value;
    case codes::kFieldObjectName:
      return "OBJECT:" + value;
    default:
      codes::throwStatus(vorm::Status::INVALID_LOG_TYPE, field);
  }
}

std::string consoleLogName(const std::string& repositoryName) {
  std::string name = repositoryName;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

void BindProcessLogOperations(ZAD::VormSoapObjectWrapper& channel,
                              std::shared_ptr<ProcessLogServices> services) {
  auto* coordinatorChannel = dynamic_cast<SoapUIChannel*>(&channel);
  if (coordinatorChannel == nullptr)
    throw std::logic_error("process and log operations need the coordinator's channel");
  coordinatorChannel->bindProcessLogOperations(std::move(services));
}

void SoapUIChannel::bindProcessLogOperations(std::shared_ptr<ProcessLogServices> services) {
  processLogServices_ = std::move(services);
  browsing_ = std::make_unique<CoordinatorBrowsing>(
      [this]() -> vorm::BrowsingServices& { return ZAD::VormSoapObjectWrapper::Browsing(); },
      processLogServices_->pages->Folder(Info().getConfigDirectory()));
}

vorm::BrowsingServices& SoapUIChannel::Browsing() {
  return browsing_ ? *browsing_ : ZAD::VormSoapObjectWrapper::Browsing();
}

ProcessLogServices& SoapUIChannel::processLogServices() {
  if (!processLogServices_)
    throw std::logic_error("the channel's process and log operations are not bound");
  return *processLogServices_;
}

int SoapUIChannel::stopProcess(int processId, bool terminate, vorm__stopProcessResponse& response) {
  response.soap_default(this);
  return runOverride("stopProcess", response.result, Logging::CallLog, [&] {
    std::shared_ptr<agent::OperationInterface> operation =
        processLogServices().processes.FindOperation(processId);
    if (!operation) {
      response.result.status = -vorm::Status::STOP_PROCESS_FAILED;
      response.result.messageParams.push_back(std::to_string(processId));
      return;
    }
    operation->cancel(std::string(), terminate);
  });
}

int SoapUIChannel::loadJobStatus(const std::string& jobId, const std::string& status,
                                 vorm__loadJobStatusResponse& response) {
  response.soap_default(this);
  return runOverride("loadJobStatus", response.result, Logging::None, [&] {
    ProcessLogServices& services = processLogServices();
    const std::int32_t wanted = vorm::JobOperationType::from_str(status);
    bool taken = false;
    auto operations = services.operations.enumerateOperations(jobId);
    while (operations->MoveNext()) {
      const std::shared_ptr<agent::OperationInterface> operation = operations->Current();
      if (!operation) continue;
      const agentdata__CompositeProcess composite =
          services.converter.ToCompositeProcess(operation->getId());
      const agentdata__JobStatus& candidate = composite.jobStatus;
      if (candidate.typeCode != wanted) continue;
      const bool later = candidate.dateTimeValue && response.jobStatus.dateTimeValue &&
                         VDateTime::Compare(&candidate.dateTimeValue->Value(),
                                            &response.jobStatus.dateTimeValue->Value()) < 0;
      if (taken && !later) continue;
      response.jobStatus.assign(candidate);
      taken = true;
    }
    if (taken) return;
    response.result.status = vorm::Status::NO_JOB_STATUS;
    response.result.messageParams = {jobId, status};
    // No status has no date; the zero date is what the schema can write.
    response.jobStatus.setDateTime(VDateTime(isotime{}));
  });
}

int SoapUIChannel::loadProgress(int processId, vorm__loadProgressResponse& response) {
  response.soap_default(this);
  return runOverride("loadProgress", response.result, Logging::ScopeTrace, [&] {
    ProcessLogServices& services = processLogServices();
    std::shared_ptr<agent::OperationInterface> operation =
        services.processes.FindOperation(processId);
    if (!operation) throw VI18NError(facility::kOstv, msg::kProcessInformationUnavailable);
    response.progress = services.converter.ToProgress(operation->getStatus(std::string()));
    response.progress.soap = this;
  });
}

int SoapUIChannel::loadProcesses(const std::string& jobId, vorm__loadProcessesResponse& response) {
  namespace codes = process_log_codes;
  response.soap_default(this);
  return runOverride("loadProcesses", response.result, Logging::ScopeTrace, [&] {
    ProcessLogServices& services = processLogServices();
    auto operations = services.operations.enumerateOperations(jobId);
    while (operations->MoveNext()) {
      const std::shared_ptr<agent::OperationInterface> operation = operations->Current();
      if (!operation) continue;
      const std::string id = operation->getId();
      agentdata__Process process;
      process.soap = this;
      const std::shared_ptr<ProcessRecord> record = services.processes.FindProcess(id);
      process.processId = record ? record->processId : -1;
      if (auto task = services.operations.getTaskProperties(id))
        if (const patterns::PropertyValue* value = task->Find(task_key::kBackupPlanId))
          patterns::ConvertToString(task_key::kBackupPlanId, process.jobId, *value);
      const agent::OperationType type = operation->getType();
      process.commandCode = type == agent::RESTORE ? codes::kCommandRestore : codes::kCommandBackup;
      process.command = vorm::ProcessCommand::to_str(process.commandCode);
      process.registered = true;
      process.progress = services.converter.ToProgress(operation->getStatus(std::string()));
      process.progress.soap = this;
      response.entries.push_back(std::move(process));
    }
  });
}

int SoapUIChannel::loadCompositeProcesses(const std::string& jobId,
                                          vorm__loadCompositeProcessesResponse& response) {
  response.soap_default(this);
  return runOverride("loadCompositeProcesses", response.result, Logging::ScopeTrace, [&] {
    ProcessLogServices& services = processLogServices();
    auto operations = services.operations.enumerateOperations(jobId);
    while (operations->MoveNext()) {
      const std::shared_ptr<agent::OperationInterface> operation = operations->Current();
      if (!operation) continue;
      agentdata__CompositeProcess composite =
          services.converter.ToCompositeProcess(operation->getId());
      if (composite.processId < 1) continue;
      response.entries.push_back(std::move(composite));
    }
  });
}

int SoapUIChannel::loadCompositeProcess(int processId,
                                        vorm__loadCompositeProcessResponse& response) {
  response.soap_default(this);
  return runOverride("loadCompositeProcess", response.result, Logging::ScopeTrace, [&] {
    ProcessLogServices& services = processLogServices();
    std::shared_ptr<agent::OperationInterface> operation =
        services.processes.FindOperation(processId);
    agentdata__CompositeProcess composite;
    if (operation) composite = services.converter.GetCompositeProcess(operation->getId());
    if (!operation || composite.processId < 1) {
      response.result.status = -vorm::Status::CANNOT_GET_PROCESS_INFORMATION;
      return;
    }
    response.process = std::move(composite);
  });
}

int SoapUIChannel::browseObjects(const agentdata__ObjectBrowseInfo&, const std::string&,
                                 vorm__browseObjectsResponse& response) {
  response.soap_default(this);
  answerNotImplemented(response.result, "browseObjects");
  return SOAP_OK;
}

int SoapUIChannel::loadLogFileList2(const agentdata__PairList& filterParams,
                                    vorm__loadLogFileList2Response& response) {
  response.soap_default(this);
  return runOverride("loadLogFileList2", response.result, Logging::CallLog, [&] {
    std::list<std::string> tags;
    for (const agentdata__Pair& pair : filterParams.entries) {
      std::string tag = logFilterTag(pair.field, pair.value);
      if (!tag.empty()) tags.push_back(std::move(tag));
    }
    const int localOffset = getLocalZoneOffset();
    // The extended information is written through a context of its own:
    // this serving one would put the request's HTTP header in front of it.
    pelmar_notificationProxy writer;
    vorn::SetupNotificationContext(&writer);
    auto logs = processLogServices().logs.FindLogs(tags);
    while (logs->MoveNext()) {
      const patterns::ResourceInformation& log = logs->Current();
      agentdata__FileInfo entry;
      entry.soap = this;
      entry.name = consoleLogName(log.name);
      entry.size = static_cast<LONG64>(log.size);
      isotime local = log.last_write_time;
      VDateTime::ConvertToZone(&local, &log.last_write_time, localOffset);
      entry.date = ovccl::dateTimeToString(local);

      agentdata__CustomObject& info = entry.customInfo.emplace_back(
          vorm::extendedLogFileInfo(&writer, vorm::isXmlLogName(log.name)));
      info.soap = this;
      response.entries.push_back(std::move(entry));
    }
  });
}

int SoapUIChannel::loadLogFileList(const std::string& logType, const std::string& jobId,
                                   vorm__loadLogFileListResponse& response) {
  response.soap_default(this);
  int answer = SOAP_OK;
  runOverride("loadLogFileList", response.result, Logging::CallLog, [&] {
    agentdata__PairList filter;
    filter.soap_default(this);
    filter.entries.emplace_back("LOGTYPE", logType);
    if (!jobId.empty()) filter.entries.emplace_back("JOBID", jobId);
    vorm__loadLogFileList2Response listed;
    answer = loadLogFileList2(filter, listed);
    response.result = listed.result;
    response.entries = std::move(listed.entries);
  });
  return answer;
}

// The coordinator's logs live in "Data/Logs" next to the agent's
// configuration folder ("Data/Configuration"), not inside it: the page is
// read by the kept log manager of that folder (the agent's own logs after
// it), the one the base handlers of this channel use too.
int SoapUIChannel::getFilteredLogPage(const std::string&, const std::string& logName,
                                      const agentdata__FilteredLogBrowseInfo& browseInfo,
                                      vorm__getFilteredLogPageResponse& response) {
  namespace codes = process_log_codes;
  response.soap_default(this);
  return runOverride("getFilteredLogPage", response.result, Logging::None, [&] {
    const std::string fullName = std::string(codes::kLogFolder) + "\\" + logName;
    if (browseInfo.pageSize == 0)
      throw vorm::PelmarException(-vorm::Status::BROWSE_SET_SIZE_INVALID);
    if (browseInfo.page == 0 && browseInfo.loadTypeCode != codes::kLoadLast)
      throw vorm::PelmarException(-vorm::Status::BROWSE_MISSING_PAGE_NUMBER);
    processLogServices();  // unbound: the mapped failure
    // The name comes from the console: it may name a log below the log
    // folders and nothing else.
    vorm::LogManager& logs = Browsing().Logs();
    if (!logs.logExists(std::string(), logName))
      codes::throwStatus(vorm::Status::LOG_FILE_DOES_NOT_EXIST, fullName);
    response.result.status = logs.getFilteredPage(std::string(), logName, browseInfo, response);
  });
}

}  // namespace agent::coordinator
