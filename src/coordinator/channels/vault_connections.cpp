#include "coordinator/channels/vault_connections.h"

#include <algorithm>

#include "agent/config/job_file_keys.h"
#include "agent/process/vault_connection.h"
#include "coordinator/channels/schema_conversions.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/system_clock_interface.h"
#include "patterns/threadpool_interface.h"
#include "soapH.h"

namespace agent::coordinator {

LegacyVaultConnection::LegacyVaultConnection(LegacyAgentInterface& legacyAgent,
                                             const VaultProfile& profile)
    : settings_(std::make_unique<agentdata__VaultSettings>()) {
  vorm::AgentInfo* agentInfo = &legacyAgent.getAgent().agentInfo();
  agentdata__VaultSettings& settings = *settings_;
  vaultSettingsFromProfile(profile, settings);
  // The one place the stored password goes: the vault it belongs to.
  settings.password = std::string(profile.usablePassword().view());
  settings.agentInfo = agentInfo;
  connection_ = std::make_unique<vorm::VaultConnection>(agentInfo);
  connection_->m_settings = settings_.get();
}

LegacyVaultConnection::~LegacyVaultConnection() {
  // The connection points at the settings: it goes first.
  connection_.reset();
  if (settings_) patterns::WipeMemory(settings_->password.data(), settings_->password.size());
}

void LegacyVaultConnection::connectOnce() {
  if (connected_) return;
  connection_->connect();
  connected_ = true;
}

std::vector<AlternatrIvavu> LegacyVaultConnection::getAlternatrIvavus() {
  std::lock_guard<std::mutex> guard(lock_);
  connectOnce();
  if (!alternates_) {
    AltVaultSet vaults;
    connection_->getAlternatrIvavuList(vaults);
    std::vector<AlternatrIvavu> list;
    for (const auto& [address, port] : vaults) list.push_back({address, port});
    alternates_ = std::move(list);
  }
  return *alternates_;
}

std::vector<VaultJob> LegacyVaultConnection::listJobs(const std::string& computerId) {
  std::lock_guard<std::mutex> guard(lock_);
  connectOnce();
  std::vector<VaultTaskInfo> tasks;
  connection_->tryListTasks(computerId, tasks);
  std::vector<VaultJob> jobs;
  for (const VaultTaskInfo& task : tasks)
    jobs.push_back(
        {task.m_taskName, task.m_taskIdString, task.m_vaultIdString, task.m_computerIdString});
  return jobs;
}

std::string LegacyVaultConnection::getVaultId() {
  std::lock_guard<std::mutex> guard(lock_);
  connectOnce();
  return connection_->m_vaultIdString;
}

std::string LegacyVaultConnection::registerJob(const std::string& computerId,
                                               const std::string& jobName) {
  std::lock_guard<std::mutex> guard(lock_);
  connectOnce();
  VTaskData task("temp");
  connection_->createJob(jobName, task, computerId);
  std::string jobId;
  task.GetValue(vorm::job_file::kTaskId, jobId);
  return jobId;
}

std::vector<ComputerRegistration> LegacyVaultConnection::getComputers() {
  std::lock_guard<std::mutex> guard(lock_);
  connectOnce();
  std::vector<agentdata__VaultComputer> computers;
  connection_->loadComputersForVault(computers);
  std::vector<ComputerRegistration> result;
  for (const agentdata__VaultComputer& computer : computers)
    result.push_back({computer.hostName, computer.computerId, computer.domain});
  return result;
}

std::string LegacyVaultConnection::registerComputer(const std::optional<std::string>& computerName,
                                                    const std::optional<std::string>& osType,
                                                    const std::optional<std::string>& osVersion,
                                                    const std::optional<std::string>& ipAddress,
                                                    const std::optional<std::string>& domain) {
  std::lock_guard<std::mutex> guard(lock_);
  connectOnce();
  if (computerName) settings_->computerName = *computerName;
  connection_->registerComputer(computerName, osType, osVersion, ipAddress, domain);
  return settings_->vaultComputerId;
}

std::vector<VSynchEntry> LegacyVaultConnection::getSafesets(const std::string& jobId,
                                                            const std::string& jobName) {
  std::lock_guard<std::mutex> guard(lock_);
  connectOnce();
  std::vector<VSynchEntry> safesets;
  // A listing page that fails after the first leaves the list short: that
  // is no answer to give as the job's safesets.
  if (!connection_->GetSafesetList(settings_->vaultComputerId, jobId, jobName, safesets))
    throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                     VI18NError::Parameter("The vault's list of the safesets of job '" + jobName +
                                           "' ended early."));
  return safesets;
}

bool LegacyVaultConnection::validateJob(const std::string& jobId, const std::string& jobName) {
  std::lock_guard<std::mutex> guard(lock_);
  connectOnce();
  VaultTaskInfo task;
  task.m_taskIdString = jobId;
  task.m_taskName = jobName;
  task.m_computerIdString = settings_->vaultComputerId;
  task.m_vaultIdString = settings_->vaultGuid;
  return connection_->ValidateTask(settings_->vaultGuid, settings_->vaultComputerId, task);
}

VaultConnectionCache::VaultConnectionCache(patterns::LifetimeManagerInterface& lifetime,
                                           patterns::ThreadpoolInterface& threadpool,
                                           patterns::SystemClockInterface& clock,
                                           VaultConnectionFactory factory)
    : lifetime_(lifetime), threadpool_(threadpool), clock_(clock), factory_(std::move(factory)) {}

void VaultConnectionCache::arm(std::uint32_t delaySeconds) {
  threadpool_.ScheduleAfter(
      patterns::MakeAsync(agent::weakWithLifetime(lifetime_, this), &VaultConnectionCache::expire),
      delaySeconds * 1000);
}

std::shared_ptr<agent::VaultInterface> VaultConnectionCache::getConnection(
    const VaultProfile& profile) {
  if (profile.computerId.empty()) return factory_(profile);
  std::lock_guard<std::mutex> guard(lock_);
  if (entries_.empty()) arm(kExpirySeconds);
  Entry& entry = entries_[profile.computerId];
  if (!entry.connection) entry.connection = factory_(profile);
  entry.lastUse = clock_.UniversalNow();
  return entry.connection;
}

void VaultConnectionCache::expire() {
  std::lock_guard<std::mutex> guard(lock_);
  isotime now = clock_.UniversalNow();
  std::optional<std::uint32_t> oldestAge;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const std::uint32_t age = VDateTime::SecondsUntil(&it->second.lastUse, &now);
    if (age >= kExpirySeconds) {
      it = entries_.erase(it);
      continue;
    }
    oldestAge = std::max(oldestAge.value_or(0), age);
    ++it;
  }
  if (oldestAge) arm(kExpirySeconds - *oldestAge);
}

}  // namespace agent::coordinator
