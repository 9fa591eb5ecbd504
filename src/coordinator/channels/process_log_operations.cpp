#include "coordinator/channels/process_log_operations.h"

#include <filesystem>
#include <list>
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
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"
#include "patterns/property_set.h"
#include "soapH.h"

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
  response.result.status = -vorm::Status::AGENT_FEATURE_NOT_IMPLEMENTED;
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

      entry.customInfo.push_back(vorm::extendedLogFileInfo(this, vorm::isXmlLogName(log.name)));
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
// configuration folder ("Data/Configuration"), not inside it, so the page
// is read from there by a log manager of that folder rather than by the
// base handler, whose folder is the configuration folder.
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
    const std::filesystem::path configuration =
        std::filesystem::path(Info().getConfigDirectory()).lexically_normal();
    const std::string folder =
        (configuration.parent_path().parent_path() / codes::kLogFolderName).string() + "/";
    // The name comes from the console: it may name a log below the log
    // folder and nothing else.
    vorm::AgentInfo info(folder);
    vorm::AgentLogManager logs(&info);
    if (!ovccl::isNameInsideFolder(folder, logName) || !logs.logExists(std::string(), logName))
      codes::throwStatus(vorm::Status::LOG_FILE_DOES_NOT_EXIST, fullName);
    response.result.status = logs.getFilteredPage(std::string(), logName, browseInfo, response);
  });
}

}  // namespace agent::coordinator
