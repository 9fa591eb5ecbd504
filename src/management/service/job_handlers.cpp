// The base handlers of job runs and job definitions: starting, stopping and
// following engine runs through the agent's process manager, and reading and
// writing job definitions and their status files.

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/process/process_manager.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "jobsupport/process_index.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/notification_context.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "ovccl/path_utils.h"
#include "soapH.h"
#include "soappelmar_managementService.h"
#include "soappelmar_notificationProxy.h"

namespace vorm {
namespace {

// JobOperation's code for a name it does not know.
constexpr int32_t kUnknownOperation = 26;
constexpr int32_t kBackupOperation = 0;
// JobResult IN_PROGRESS, JobTrigger ADHOC, JobOperationType BACKUP.
constexpr int32_t kInProgress = 7;
constexpr int32_t kAdhoc = 1;
constexpr int32_t kBackupOperationType = 0;
// JobOperationType's code for a kind it does not know.
constexpr int32_t kUnknownStatusKind = 3;
// ActivityEventType codes.
constexpr uint32_t kScheduleUpdated = 2;
constexpr uint32_t kJobConfigUpdated = 100;
// The custom object of a result that carries a whole message.
constexpr const char* kErrorXml = "ErrorXml";

[[noreturn]] void Raise(Status::Code status, const std::vector<std::string>& args = {}) {
  throw PelmarException(-status, args);
}

// A version-4 UUID in its lower-case 36-character form.
std::string NewEventGuid() {
  thread_local boost::uuids::random_generator generate;
  return boost::uuids::to_string(generate());
}

// The job's definition file; -602 when the job id names no job this agent
// may hold (getJobFilePath applies the job-name rule) or the file is missing.
std::string ExistingJobFile(const AgentInfo& info, const std::string& jobId) {
  const std::string path = info.getJobFilePath(jobNameFromPath(jobId));
  if (!ovccl::fileExists(path)) Raise(Status::JOB_DOES_NOT_EXIST);
  return path;
}

bool RaiseJobStartEvent(const std::string& jobId, const std::string& agentId, int processId,
                        const std::string& eventGuid, const vorm__JobStartParameters& parameters,
                        const AgentInfo& info) {
  // The proxy is only the context that owns the event's members.
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__JobEvent event;
  event.soap_default(&proxy);
  event.eventJobStatusCode = kInProgress;
  event.agentId = agentId;
  event.jobId = jobId;
  event.DateTime.setToNow();
  event.operationTypeCode = kBackupOperationType;
  event.eventGuid = eventGuid;
  event.processId = processId;

  const std::string path = ExistingJobFile(info, jobId);
  VTaskData data(path);
  if (data.LoadFromFile(path) == 1) {
    event.jobTypeCode = agentdata__JobConfig::jobTypeOf(data);
  } else {
    VI18NError error(facility::kVadi, msg::kJobDefinitionUnreadable, I18NMessage::Parameter(path));
    error.Log(nullptr, "");
  }
  event.jobTriggerCode = kAdhoc;
  event.backup = parameters.backup;
  event.addBackupTypeParameter(agentdata__Pair("BackupType", "UNKNOWN"));
  return event.AppendToRecordFile(info.getUnsentEventsPath());
}

// Records an activity event in the shared index; the entry it answers is
// not kept.
void RecordActivity(ManagementAgent& agent, uint32_t code, const std::string& name) {
  agent.Processes().openedIndex().setActivityEvent(code, name, "");
}

// The kind of status a request names: 0 backup, 1 restore; -606 otherwise.
int32_t StatusKind(const std::string& text) {
  const int32_t kind = JobOperationType::from_str(text);
  if (kind == kUnknownStatusKind) Raise(Status::JOB_STATUS_TYPE_INVALID);
  return kind;
}

// A job configuration of the service's context, bound to the agent and
// loaded for jobId with its schedule and without passwords.
void LoadBound(struct soap* service, ManagementAgent& agent, const std::string& jobId,
               agentdata__JobConfig& config, int32_t& status) {
  config.soap_default(service);
  config.agentInfo = &agent.Info();
  config.jobId = jobId;
  status = config.load(true, false);
}

}  // namespace
}  // namespace vorm

// --- Job runs ----------------------------------------------------------------

int pelmar_managementService::startJob(const std::string& jobId, const std::string& operation,
                                       const vorm__JobStartParameters& parameters,
                                       vorm__startJobResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("startJob");
  response.processId = -1;
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    namespace Status = vorm::Status;
    if (jobId.empty()) vorm::Raise(Status::JOB_NOT_PROVIDED);
    const int32_t code = vorm::JobOperation::from_str(operation);
    if (code == vorm::kUnknownOperation)
      vorm::Raise(Status::START_JOB_UNKNOWN_OPERATION, {operation});
    vorm::AgentInfo& info = agent.Info();
    // Nothing starts for a job that is not there.
    vorm::ExistingJobFile(info, jobId);
    vorm::ProcessManager& processes = agent.Processes();
    const std::string eventGuid = vorm::NewEventGuid();
    const bool backup = code == vorm::kBackupOperation;
    const std::string agentId = backup ? agent.ConnectionConfiguration().agentId : "";
    response.processId = static_cast<int>(processes.startJob(
        jobId, operation, parameters, "", agentId, backup ? eventGuid : std::string()));
    response.result.status = 0;
    if (backup) {
      vorm::RaiseJobStartEvent(jobId, agentId, response.processId, eventGuid, parameters, info);
    }
  });
}

int pelmar_managementService::stopProcess(int processId, bool terminate,
                                          vorm__stopProcessResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("stopProcess");
  vorm::FrameCall call;
  call.catchAllParameter = std::to_string(processId);
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        agent.Processes().stopProcess(processId, terminate);
        response.result.status = 0;
      },
      call);
}

int pelmar_managementService::deleteJob(const std::string& jobId,
                                        vorm__deleteJobResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("deleteJob");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    agentdata__JobConfig config;
    config.soap_default(this);
    config.agentInfo = &agent.Info();
    response.result.status = config.loadByJobId(jobId, false, false);
    response.result.status = config.remove();
  });
}

// --- Processes ---------------------------------------------------------------

int pelmar_managementService::loadProcesses(const std::string& jobId,
                                            vorm__loadProcessesResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadProcesses");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    agent.Processes().getProcessList(vorm::jobNameFromPath(jobId), response.entries);
    response.result.status = 0;
  });
}

int pelmar_managementService::loadProgress(int processId, vorm__loadProgressResponse& response) {
  response.soap_default(this);
  response.progress.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadProgress");
  vorm::FrameCall call;
  call.catchAllParameter = std::to_string(processId);
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        agent.Processes().getProgressInfo(processId, response.progress);
        response.result.status = 0;
      },
      call);
}

int pelmar_managementService::getOperatorAction(int processId,
                                                vorm__getOperatorActionResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getOperatorAction");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    agent.Processes().getOperatorAction(processId, response.actionInfo);
    response.result.status = 0;
  });
}

int pelmar_managementService::setOperatorAction(int processId, unsigned int requestId,
                                                const std::string& action,
                                                vorm__setOperatorActionResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("setOperatorAction");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    agent.Processes().setOperatorAction(processId, requestId, action);
    response.result.status = 0;
  });
}

// --- Job definitions and status -----------------------------------------------

int pelmar_managementService::loadJobList(const std::string& vaultComputerId,
                                          vorm__loadJobListResponse& response) {
  response.soap_default(this);
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadJobList");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.result.status = agent.Info().listJobs(vaultComputerId, response.entries, this);
  });
}

int pelmar_managementService::loadJobConfiguration(const std::string& jobId, bool withSchedule,
                                                   vorm__loadJobConfigurationResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadJobConfiguration");
  vorm::FrameCall call;
  call.catchAllParameter = jobId;
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        // An I18N error is logged as the cause of the failed load.
        const auto failLoad = [&](const VError* error) {
          VI18NError logged(facility::kVadi, msg::kJobConfigurationNotLoaded,
                            I18NMessage::MessageParameter(error));
          logged.Log(nullptr, "");
          vorm::Raise(vorm::Status::CANNOT_LOAD_JOB_CONFIG, {jobId});
        };
        try {
          response.config.agentInfo = &agent.Info();
          response.result.status = response.config.loadByJobId(jobId, withSchedule, false);
        } catch (VI18NError* error) {
          const VI18NError copy(*error);
          delete error;
          failLoad(&copy);
        } catch (const VI18NError& error) {
          failLoad(&error);
        }
      },
      call);
}

int pelmar_managementService::saveJobConfiguration(const std::string&, bool withSchedule,
                                                   bool newJob,
                                                   const agentdata__JobConfig& jobConfig,
                                                   vorm__saveJobConfigurationResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("saveJobConfiguration");
  vorm::FrameCall call;
  call.catchAllParameter = jobConfig.jobId;
  return vorm::RunFramed(
      this, frame, response.result,
      [&](vorm::ManagementAgent& agent) {
        // A copy in the request's context: the save leaves its signatures
        // in it.
        agentdata__JobConfig config = jobConfig;
        config.agentInfo = &agent.Info();
        response.result.status = config.save(withSchedule, newJob);
        if (response.result.status == -vorm::Status::VAULT_NOT_FOUND) {
          // The save answers the lookup's status alone: the console and the
          // log learn which vault the job names, and where a file job's vault
          // comes from (not from the coordinator's vault profiles).
          response.result.messageParams = {config.vaultComputerId};
          const std::string job = config.name.empty() ? config.jobId : config.name;
          I18NMessage::Message explained =
              config.vaultComputerId.empty()
                  ? I18NMessage::Message(msg::kJobNamesNoVault, GetFacilityName(facility::kVadi),
                                         csl::kSeverityError, I18NMessage::Parameter(job))
                  : I18NMessage::Message(msg::kJobVaultNotAVaultSlot,
                                         GetFacilityName(facility::kVadi), csl::kSeverityError,
                                         I18NMessage::Parameter(job),
                                         I18NMessage::Parameter(config.vaultComputerId));
          explained.Log();
          agentdata__CustomObject errorXml(vorm::CustomObjectId::from_str(vorm::kErrorXml),
                                           explained.ToString());
          errorXml.objectId = vorm::kErrorXml;
          response.result.customInfo.push_back(errorXml);
        }
        // A warning still counts as saved.
        if (response.result.status < 0) return;
        // The set hook joins the two signatures the save left.
        config.set(this);
        response.signature = config.signature;
        response.jobId = config.jobId;
        vorm::RecordActivity(agent, vorm::kJobConfigUpdated, config.jobId);
        if (withSchedule) vorm::RecordActivity(agent, vorm::kScheduleUpdated, "");
      },
      call);
}

int pelmar_managementService::loadJobStatusXml(const std::string& jobId, const std::string& status,
                                               vorm__loadJobStatusXmlResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadJobStatusXml");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    const int32_t kind = vorm::StatusKind(status);
    agentdata__JobConfig config;
    vorm::LoadBound(this, agent, jobId, config, response.result.status);
    response.result.status = config.readStatusXml(kind, response.xmlJobStatus);
  });
}

int pelmar_managementService::loadJobStatus(const std::string& jobId, const std::string& status,
                                            vorm__loadJobStatusResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("loadJobStatus");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    try {
      const int32_t kind = vorm::StatusKind(status);
      agentdata__JobConfig config;
      vorm::LoadBound(this, agent, jobId, config, response.result.status);
      response.jobStatus.agentInfo = config.agentInfo;
      const int loaded = response.jobStatus.loadFromFile(config.jobId, kind);
      response.jobStatus.jobId = config.jobId;
      response.result.status = loaded;
    } catch (vorm::PelmarException& exception) {
      // A status failure without its own arguments names the request.
      const int32_t code = exception.code;
      if (exception.args.empty() &&
          (code == -vorm::Status::JOB_STATUS_TYPE_INVALID || code == -vorm::Status::NO_JOB_STATUS ||
           code == vorm::Status::NO_JOB_STATUS)) {
        exception.args = {jobId, status};
      }
      throw;
    }
  });
}
