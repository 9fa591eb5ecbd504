// Hand-written members of the job configuration, its local part and the vault
// settings, and the forwarders of the job configuration's own operations.

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/job_config_operations.h"
#include "soapH.h"

namespace vorm {
namespace job_configuration_support {

std::mutex& OperationsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const JobConfigOperations>& InstalledOperations() {
  static std::shared_ptr<const JobConfigOperations> operations;
  return operations;
}

std::shared_ptr<const JobConfigOperations> CurrentOperations() {
  std::lock_guard<std::mutex> lock(OperationsMutex());
  return InstalledOperations();
}

}  // namespace job_configuration_support

void installJobConfigOperations(JobConfigOperations operations) {
  auto installed = std::make_shared<const JobConfigOperations>(std::move(operations));
  std::lock_guard<std::mutex> lock(job_configuration_support::OperationsMutex());
  job_configuration_support::InstalledOperations() = std::move(installed);
}

JobConfigOperations currentJobConfigOperations() {
  auto installed = job_configuration_support::CurrentOperations();
  return installed ? *installed : JobConfigOperations{};
}

}  // namespace vorm

// ---- agentdata__JobConfigLocal ----------------------------------------------

agentdata__JobConfigLocal::agentdata__JobConfigLocal()
    : jobGuid(), vaultGuid(), vaultComputerId(), buildVersion(), customInfo(), soap(nullptr) {}

// ---- agentdata__VaultSettings -----------------------------------------------

agentdata__VaultSettings::agentdata__VaultSettings()
    : vaultComputerId(),
      serverName(),
      networkAddresses(),
      ports(),
      account(),
      username(),
      password(),
      passwordChanged(false),
      tcpBufferSize(0),
      computerName(),
      retryDelay(0),
      retryPeriod(0),
      encryptionEnabled(false),
      signature(),
      vaultGuid(),
      forceTls(false),
      customInfo(),
      soap(nullptr),
      agentInfo(nullptr),
      m_signature(),
      m_slot(-1) {}

int agentdata__VaultSettings::set(struct soap*) {
  signature = m_signature;
  return 0;
}

// The slot is found again from the task data by whoever stores the settings.
int agentdata__VaultSettings::get(struct soap*) {
  m_signature = signature;
  m_slot = -1;
  return 0;
}

// ---- agentdata__JobConfig ---------------------------------------------------

agentdata__JobConfig::agentdata__JobConfig()
    : name(),
      description(),
      type(),
      jobId(),
      nativeJob(true),
      computerName(),
      vaultComputerId(),
      originalVault(),
      commonFilters(),
      allCommonFilters(false),
      sources(),
      processing(),
      encryption(),
      log(),
      tape(),
      scheduleLoaded(),
      schedule(),
      signature(),
      local(),
      customInfo(),
      soap(nullptr),
      typeCode(23),
      scheduleLoadedCode(2),
      agentInfo(nullptr),
      m_signature(),
      m_scheduleSignature() {}

int agentdata__JobConfig::set(struct soap*) {
  signature = m_signature + "~" + m_scheduleSignature;
  type = vorm::JobType::to_str(typeCode);
  scheduleLoaded = vorm::ScheduleLoadState::to_str(scheduleLoadedCode);
  return 0;
}

int agentdata__JobConfig::get(struct soap*) {
  const auto split = signature.find('~');
  if (split == std::string::npos) {
    m_signature.clear();
    m_scheduleSignature.clear();
  } else {
    m_signature = signature.substr(0, split);
    m_scheduleSignature = signature.substr(split + 1);
  }
  typeCode = vorm::JobType::from_str(type);
  scheduleLoadedCode = vorm::ScheduleLoadState::from_str(scheduleLoaded);
  return 0;
}

agentdata__Result agentdata__JobConfig::RegisterNewJob(agentdata__VaultSettings& vault,
                                                       hw_task_data& taskData) {
  auto operations = vorm::job_configuration_support::CurrentOperations();
  if (!operations || !operations->registerNewJob)
    throw VI18NError(
        facility::kUtil, msg::kFreeText,
        VI18NError::Parameter(std::string("registering job \"") + name +
                              "\" needs the vault connection, which is not available"));
  return operations->registerNewJob(*this, vault, taskData);
}

bool agentdata__JobConfig::EnableVsphereApplicationAwareness(bool enable) {
  auto operations = vorm::job_configuration_support::CurrentOperations();
  if (!operations || !operations->enableVsphereApplicationAwareness) return false;
  return operations->enableVsphereApplicationAwareness(*this, enable);
}

bool agentdata__JobConfig::EnableVolumeImageApplicationAwareness(bool enable) {
  auto operations = vorm::job_configuration_support::CurrentOperations();
  if (!operations || !operations->enableVolumeImageApplicationAwareness) return false;
  return operations->enableVolumeImageApplicationAwareness(*this, enable);
}
