// Registering a new job with its vault, and installing the job definition's
// own operations.

#include "agent/config/job_registration.h"

#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "agent/config/job_parameters.h"
#include "agent/config/management_helpers.h"
#include "agent/config/task_data_values.h"
#include "csl/agent_registry.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "management/schema/job_config_operations.h"
#include "ovccl/list_file.h"
#include "ovccl/path_utils.h"
#include "platform/atomic_file.h"
#include "soapH.h"

namespace job_registration {

enum Key : int {
  kVaultGuid = 210,
  kTaskId = 212,
};

std::mutex& DeviceListerLock() {
  static std::mutex lock;
  return lock;
}

vorm::BackupDeviceLister& InstalledDeviceLister() {
  static vorm::BackupDeviceLister lister;
  return lister;
}

// The identifiers as far as the task data holds them.
void TakeIdentifiers(agentdata__JobConfig& job, const VTaskData& taskData) {
  job.local.vaultGuid = vorm::TaskDataText(taskData, kVaultGuid);
  job.local.jobGuid = vorm::TaskDataText(taskData, kTaskId);
  job.jobId = job.name + ":" + job.local.jobGuid;
}

void LogAsWarning(VI18NError& error) {
  if (error.GetMessage() != nullptr) error.GetMessage()->SetSeverity(csl::kSeverityWarning);
  error.Log();
}

// "<node>|<address>" in "<ClientDataDir>/<job>/<job>.binding", for the job
// engine. Only a name checkJobName accepts becomes a folder or a file name.
void WriteBindingFile(const std::string& jobName, const std::string& node,
                      const std::string& address) {
  std::string clientData;
  GetAgentDirectory("ClientDataDir", clientData, "");
  std::string folder = ovccl::addTrailingSeparator(
      ovccl::joinPath(clientData, csl::checkJobName(jobName) ? jobName : std::string(), "/"), "/");
  // Made through the shared helper, so that a power cut does not take the
  // folder of a binding already written.
  if (clientData.empty() || !csl::checkJobName(jobName) || platform::MakeFolders(folder, 0777) != 0)
    throw VI18NError(facility::kVadi, msg::kBindingFolderNotCreated, VI18NError::Parameter(folder));
  ovccl::ListMap entries;
  entries[node] = {address};
  ovccl::writeListFile(entries, folder + jobName + ".binding");
}

}  // namespace job_registration

namespace vorm {

agentdata__Result registerNewJob(agentdata__JobConfig& job, agentdata__VaultSettings& vault,
                                 VTaskData& taskData, const JobRegistrationSessions& sessions) {
  using namespace job_registration;
  csl::OVTrace entry;
  entry.Begin(__FILE__, "agentdata__JobConfig::RegisterNewJob", __LINE__) << "enter";
  const bool bypassSatellite = getCustomInfoBool(job.customInfo, "BypassSatellite");
  std::unique_ptr<JobRegistrationSession> session = sessions(job.agentInfo, vault, bypassSatellite);
  session->connect();
  int32_t status = 0;
  try {
    status = session->createJob(job.name, taskData, job.vaultComputerId);
    taskData.SetValue(kVaultGuid, vault.vaultGuid);
    TakeIdentifiers(job, taskData);
    const std::string node = session->nodeName();
    if (session->supportsTaskIpBinding()) {
      try {
        const std::string address =
            session->taskBoundAddress(job.vaultComputerId, job.local.jobGuid);
        if (!address.empty()) WriteBindingFile(job.name, node, address);
      } catch (VI18NError* error) {
        LogAsWarning(*error);
        delete error;
      } catch (VI18NError& error) {
        LogAsWarning(error);
      } catch (...) {
        VI18NError error(facility::kVadi, msg::kOperationCheckFailed, csl::kSeverityWarning,
                         VI18NError::Parameter(0), VI18NError::Parameter("RegisterNewJob"));
        LogAsWarning(error);
      }
    }
    I18NMessage::LogMessage(
        bypassSatellite ? msg::kJobRegisteredBypassingSatellite : msg::kJobRegistered, "VADI",
        csl::kSeverityInformation, I18NMessage::Parameter(job.name), I18NMessage::Parameter(node));
  } catch (...) {
    TakeIdentifiers(job, taskData);
    throw;
  }
  agentdata__Result result;
  result.soap = job.soap;
  result.status = status;
  return result;
}

void installJobDefinitionOperations(JobRegistrationSessions sessions) {
  installApplicationAwarenessOperations();
  JobConfigOperations operations = currentJobConfigOperations();
  operations.registerNewJob = [sessions = std::move(sessions)](agentdata__JobConfig& job,
                                                               agentdata__VaultSettings& vault,
                                                               VTaskData& taskData) {
    return registerNewJob(job, vault, taskData, sessions);
  };
  installJobConfigOperations(std::move(operations));
}

void installBackupDeviceLister(BackupDeviceLister lister) {
  using namespace job_registration;
  std::lock_guard<std::mutex> lock(DeviceListerLock());
  InstalledDeviceLister() = std::move(lister);
}

std::vector<std::string> listBackupDevices(const AgentInfo& agentInfo,
                                           const std::vector<int>& kinds) {
  using namespace job_registration;
  BackupDeviceLister lister;
  {
    std::lock_guard<std::mutex> lock(DeviceListerLock());
    lister = InstalledDeviceLister();
  }
  return lister ? lister(agentInfo, kinds) : std::vector<std::string>();
}

}  // namespace vorm
