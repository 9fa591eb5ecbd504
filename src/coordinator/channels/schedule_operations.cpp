// The channel's schedule, plan and job operations: backup plans with their
// schedules, the scheduler's state and jobs started at once.

#include <algorithm>
#include <list>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/schedule_entries.h"
#include "agent/config/status.h"
#include "coordinator/channels/configuration_operations.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/backup_task.h"
#include "coordinator/core/hyperv_assignments.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/plain_name.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/core/schedule_inventory.h"
#include "coordinator/core/section_lock.h"
#include "coordinator/core/task_record.h"
#include "coordinator/core/vault_profile.h"
#include "coordinator/workers/backup_plan_rollback.h"
#include "coordinator/workers/process_manager.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/schedule_mask.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "ovccl/string_utils.h"
#include "patterns/component_interface.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"
#include "platform/ascii_case.h"
#include "soapH.h"

namespace agent::coordinator {

namespace schedule_operations {

constexpr const char* kSchedulerSection = "Scheduler";
constexpr const char* kSchedulesKey = "SCHEDULES";
constexpr int kTraceWarning = 1;
constexpr int kTraceInformation = 2;

[[noreturn]] void throwStatus(vorm::Status::Code code) {
  throw VI18NError(facility::kOstv, vorm::statusCodeMessageId(-code), csl::kSeverityError);
}

[[noreturn]] void throwStatus(vorm::Status::Code code, const std::string& parameter) {
  throw VI18NError(facility::kOstv, vorm::statusCodeMessageId(-code), csl::kSeverityError,
                   VI18NError::Parameter(parameter));
}

bool sameText(const std::string& a, const std::string& b) {
  return ovccl::string::icompare(a, b) == 0;
}

std::vector<std::string> scheduleIds(const std::vector<agentdata__ScheduleEntry>& entries) {
  std::vector<std::string> ids;
  for (const agentdata__ScheduleEntry& entry : entries) ids.push_back(entry.identifier);
  return ids;
}

std::list<std::string> planScheduleIds(const patterns::PropertyReaderInterface* plan) {
  std::list<std::string> ids;
  if (plan != nullptr) patterns::TryReadStringList(*plan, kSchedulesKey, ids);
  return ids;
}

// The id of the retention policy an identifier names: its id, or its name
// (a console that sends names is tolerated); empty with a warning when
// none matches.
std::string retentionLookup(ConfigurationOperationsServices& services,
                            patterns::XLogWriterInterface& log,
                            patterns::TraceWriterInterface& trace, const std::string& identifier) {
  RetentionPolicyList retentions;
  {
    SectionLock lock("RetentionPolicies");
    patterns::InMemoryPropertySet section;
    services.configuration.ReadSection("RetentionPolicies", section);
    retentions = readRetentionPolicies(section);
  }
  for (const RetentionPolicy& policy : retentions.policies)
    if (sameText(policy.policyId, identifier)) return identifier;
  for (const RetentionPolicy& policy : retentions.policies)
    if (sameText(policy.name, identifier)) {
      trace.Trace(kTraceWarning, "Management layer sent retention by name, instead of ID");
      return policy.policyId;
    }
  log.Write(I18NMessage::Message(
      msg::kFreeText, GetFacilityName(facility::kOstv), csl::kSeverityWarning,
      I18NMessage::Parameter("Unable to determine retention ID with the given identifier: " +
                             identifier)));
  return "";
}

// For each of ids, the plan other than planId that holds it: its group's
// plan when that lists it, else any plan that lists it, every plan read
// once for all ids. The group alone proves nothing: a cut save or rollback
// can leave a schedule whose group is planId listed by another plan only.
// A schedule that is gone or cannot be read is still held by a plan that
// lists it, so no two plans come to list one schedule. Empty when there is
// none, so the schedule is planId's to write or to remove.
// Plan and schedule ids are file names on a case-sensitive file system, so
// they compare exactly: "plan-a" and "PLAN-A" are two plans.
std::vector<std::string> otherHolders(BackupPlanInventoryInterface& plans,
                                      ScheduleInventoryInterface& schedules,
                                      const std::vector<std::string>& ids,
                                      const std::string& planId) {
  const auto lists = [](const std::list<std::string>& listed, const std::string& id) {
    return std::find(listed.begin(), listed.end(), id) != listed.end();
  };
  std::vector<std::string> holders(ids.size());
  std::vector<std::size_t> unheld;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::string group;
    try {
      if (const std::shared_ptr<TaskSchedule> schedule = schedules.get(ids[i]))
        group = schedule->group;
    } catch (const VI18NError&) {
    }
    if (!group.empty()) {
      try {
        if (lists(planScheduleIds(plans.get(group).get()), ids[i])) {
          if (group != planId) holders[i] = group;
          continue;
        }
      } catch (const VI18NError&) {
      }
    }
    unheld.push_back(i);
  }
  if (unheld.empty()) return holders;
  // A plan that cannot be read is skipped, with a log entry.
  auto all = plans.enumerate();
  while (!unheld.empty() && all->MoveNext()) {
    const std::string id = patterns::ReadString(all->Current(), task_key::kBackupPlanId);
    if (id == planId) continue;
    const std::list<std::string> listed = planScheduleIds(&all->Current());
    std::erase_if(unheld, [&](std::size_t i) {
      if (!lists(listed, ids[i])) return false;
      holders[i] = id;
      return true;
    });
  }
  return holders;
}

// Checked before anything is written: a refusal after the snapshot would
// roll back what another plan holds.
void refuseSchedulesOfOtherPlans(BackupPlanInventoryInterface& plans,
                                 ScheduleInventoryInterface& schedules, const std::string& planId,
                                 const std::vector<agentdata__ScheduleEntry>& entries) {
  std::vector<std::string> ids;
  for (const agentdata__ScheduleEntry& entry : entries)
    if (!entry.identifier.empty()) ids.push_back(entry.identifier);
  const std::vector<std::string> holders = otherHolders(plans, schedules, ids, planId);
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (!holders[i].empty())
      throwStatus(
          vorm::Status::BAD_PARAMETER_VALUE,
          "identifier: the schedule " + ids[i] + " belongs to the backup plan " + holders[i]);
}

// Removes the plan's schedules unless another plan holds them. Called once
// the plan no longer lists them: a process ended in between leaves a
// schedule no plan lists, never a plan that lists a schedule that is gone.
void removeOwnSchedules(BackupPlanInventoryInterface& plans, ScheduleInventoryInterface& schedules,
                        const std::string& planId, const std::vector<std::string>& scheduleIds) {
  const std::vector<std::string> holders = otherHolders(plans, schedules, scheduleIds, planId);
  for (std::size_t i = 0; i < scheduleIds.size(); ++i)
    if (holders[i].empty()) schedules.remove(scheduleIds[i]);
}

// A cycle's time block, refused (-750) when it can never run, as the
// scheduler's start would leave it out, or selects no day: an empty day set
// would be written as Sunday or the last day of the month. An hour outside
// 0..23 is refused first: -1 would be read as the range 0-1, 77 as none.
// So is a custom block that a reader would not read whole, as sent (a
// number its field does not hold, an item that is no number or range, a
// backwards range, a block past the characters a reader takes), which would
// run at other times, and one whose stored (canonical) form is longer than
// a reader takes: "L" is stored as "LAST".
std::string cycleText(const agentdata__ScheduleCycle& cycle) {
  const bool timed = cycle.typeCode == vorm::ScheduleCycleType::from_str("WEEKLY") ||
                     cycle.typeCode == vorm::ScheduleCycleType::from_str("MONTHLY");
  if (timed && (cycle.hour < 0 || cycle.hour > 23))
    throw vorm::PelmarException(-vorm::Status::SCHEDULE_BAD_CRON_BLOCK);
  const std::string text = cycle.toCronText();
  const ScheduleMask mask = vorm::cycleMask(cycle);
  if (!scheduleCanEverRun(mask) ||
      (cycle.typeCode == vorm::ScheduleCycleType::from_str("CUSTOM") &&
       !scheduleBlockReadWhole(cycle.custom)) ||
      scheduleSpecText(mask).size() > kScheduleTextLimit)
    throw vorm::PelmarException(-vorm::Status::SCHEDULE_BAD_CRON_BLOCK);
  return text;
}

// What a save is refused for, checked before the vault is asked or a file
// written: a refusal must not run the rollback, whose rewrite of the
// schedules would re-plan them.
// An id named twice would keep only its last entry's cycle, under a plan
// listing it twice. Ids are file names, compared exactly.
void checkEntries(const std::string& planId, const std::vector<agentdata__ScheduleEntry>& entries) {
  checkPlainName(planId, "backup plan id");
  const std::int32_t backup = vorm::ScheduleOperation::from_str("BACKUP");
  std::set<std::string> named;
  for (const agentdata__ScheduleEntry& entry : entries) {
    if (entry.operationCode != backup)
      throwStatus(vorm::Status::SCHEDULE_UNKNOWN_OPERATION_TYPE, entry.operation);
    if (entry.identifier.empty()) throwStatus(vorm::Status::BAD_PARAMETER_VALUE, "identifier");
    checkPlainName(entry.identifier, "schedule id");
    if (!named.insert(entry.identifier).second)
      throwStatus(vorm::Status::BAD_PARAMETER_VALUE,
                  "identifier: the schedule " + entry.identifier + " is named twice");
    cycleText(entry.cycle);
  }
}

// Writes one schedule per entry (checked by checkEntries) and sets the
// plan's list of schedule ids; the schedules are on disk before the plan
// that lists them. Answers the ids of the stored plan's schedules the new
// list drops, for removeOwnSchedules once the plan is saved.
std::vector<std::string> writeSchedules(ConfigurationOperationsServices& services,
                                        BackupPlanInventoryInterface& plans,
                                        patterns::XLogWriterInterface& log,
                                        patterns::TraceWriterInterface& trace,
                                        const std::string& planId,
                                        const std::vector<agentdata__ScheduleEntry>& entries,
                                        patterns::PropertySetInterface& plan) {
  const std::int32_t unknownCompression = vorm::CompressionLevel::from_str("");
  std::int32_t priority = 0;
  for (const agentdata__ScheduleEntry& entry : entries) {
    const std::string text = cycleText(entry.cycle);

    std::shared_ptr<BackupTask> task = services.newBackupTask();
    task->setBackupPlanId(planId);
    task->setDeferAfter(entry.options.deferAfter);
    task->setDeltaProcessing(entry.options.deltaProcessing);
    if (!entry.options.retention.empty())
      task->setRetention(retentionLookup(services, log, trace, entry.options.retention));
    if (entry.options.compressionLevelCode != unknownCompression)
      patterns::WriteString(task->properties(), "Backup.Compression",
                            vorm::CompressionLevel::to_str(entry.options.compressionLevelCode));
    if (entry.options.quickFileScan)
      trace.Trace(kTraceInformation,
                  "Management layer requested schedule be created with QFS enabled. Ignoring.");

    TaskSchedule schedule;
    schedule.enabled = entry.enabled;
    schedule.entries.push_back(ScheduleSpecification::fromText(text));
    schedule.group = planId;
    schedule.priority = priority++;
    schedule.task = std::move(task);
    services.schedules.save(entry.identifier, schedule);
  }

  std::vector<std::string> newIds = scheduleIds(entries);
  const patterns::PropertySetPtr stored = plans.get(planId);
  std::list<std::string> oldList = planScheduleIds(stored.get());
  std::vector<std::string> oldIds(oldList.begin(), oldList.end());
  std::vector<std::string> sortedNew = newIds;
  std::sort(oldIds.begin(), oldIds.end());
  std::sort(sortedNew.begin(), sortedNew.end());
  std::vector<std::string> gone;
  std::set_difference(oldIds.begin(), oldIds.end(), sortedNew.begin(), sortedNew.end(),
                      std::back_inserter(gone));

  plan.Set(kSchedulesKey, patterns::PropertyValue(newIds.data(), newIds.size()));
  return gone;
}

// A restore pair's boolean: only 1, 0, +1, +0 and -0 read as one.
bool booleanText(const std::string& text) {
  if (text == "1" || text == "+1") return true;
  if (text == "0" || text == "+0" || text == "-0") return false;
  throw std::bad_cast();
}

RestoreAssignment restoreAssignmentFromPairs(const vorm::PairTexts& pairs) {
  RestoreAssignment assignment;
  for (const auto& [field, value] : pairs) {
    switch (vorm::HyperVRestoreParameter::from_str(field)) {
      case 0:
        assignment.virtualMachineId = value;
        break;
      case 1:
        assignment.folderForConfig = value;
        break;
      case 2:
        assignment.folderForSnapshots = value;
        break;
      case 3:
        assignment.folderForPaging = value;
        break;
      case 4:
        assignment.folderForDisks = value;
        break;
      case 5:
        assignment.createNewId = booleanText(value) ? 1 : 0;
        break;
      case 6:
        assignment.startVM = booleanText(value);
        break;
      case 7:
        assignment.virtualMachineName = value;
        break;
      case 8:
        assignment.connectVirtualNIC = booleanText(value);
        break;
      case 9:
        assignment.volumeForConfig = value;
        break;
      case 10:
        assignment.volumeForSnapshots = value;
        break;
      case 11:
        assignment.volumeForPaging = value;
        break;
      case 12:
        assignment.volumeForDisks = value;
        break;
      default:
        break;
    }
  }
  return assignment;
}

bool readSchedulerEnabled(patterns::ConfigurationInterface& configuration) {
  bool enabled = true;
  patterns::InMemoryPropertySet section;
  if (configuration.ReadSection(kSchedulerSection, section))
    if (const patterns::PropertyValue* value = section.Find("Enabled"))
      patterns::ConvertToBool("Enabled", enabled, *value);
  return enabled;
}

// Plan and schedule changes one at a time, and the reads of plan files
// they make (a delete cannot remove a file being read); never held while a
// peer is asked.
constexpr const char* kPlansLock = kBackupPlansLock;

// The owner check, then the vault: a save refused for a schedule another
// plan holds asks the vault nothing. The check reads every plan file, which
// a delete under the lock cannot remove while it is open (and another
// save's temporaries come and go), so it takes the lock too, for the check
// only: the vault is asked without it. Checked again under the lock.
void prepareSave(BackupPlanInventoryInterface& plans, ScheduleInventoryInterface& schedules,
                 const std::string& planId, const std::vector<agentdata__ScheduleEntry>& entries,
                 const patterns::PropertyReaderInterface& plan) {
  {
    SectionLock lock(kPlansLock);
    refuseSchedulesOfOtherPlans(plans, schedules, planId, entries);
  }
  plans.prepareSave(planId, plan);
}

// Runs a change of a plan and its schedules; a failure puts both back as
// they were when the snapshot was taken.
template <typename Change>
void withRollback(ConfigurationOperationsServices& services, const std::string& planId,
                  const std::vector<std::string>& newScheduleIds, Change change) {
  std::shared_ptr<BackupPlanRollbackProvider> provider =
      services.rollbackProvider(planId, newScheduleIds);
  try {
    change();
  } catch (...) {
    provider->rollback();
    throw;
  }
}

}  // namespace schedule_operations

namespace schedule_ops = schedule_operations;

int SoapUIChannel::deleteJob(const std::string& jobId, vorm__deleteJobResponse& response) {
  response.soap_default(this);
  return runOverride("deleteJob", response.result, Logging::CallLog, [&] {
    response.result.status = 0;
    // Checked first: an empty id is no plan to snapshot.
    if (jobId.empty()) schedule_ops::throwStatus(vorm::Status::JOB_NOT_PROVIDED);
    ConfigurationOperationsServices& services = configurationServices();
    SectionLock lock(schedule_ops::kPlansLock);
    schedule_ops::withRollback(services, jobId, {}, [&] {
      const patterns::PropertySetPtr plan = services.plans.get(jobId);
      if (!services.plans.remove(jobId))
        schedule_ops::throwStatus(vorm::Status::JOB_DOES_NOT_EXIST);
      const std::list<std::string> listed = schedule_ops::planScheduleIds(plan.get());
      schedule_ops::removeOwnSchedules(services.plans, services.schedules, jobId,
                                       {listed.begin(), listed.end()});
    });
  });
}

int SoapUIChannel::saveScheduleConfiguration(const std::string& identifier,
                                             std::vector<agentdata__ScheduleEntry> scheduleEntries,
                                             const std::string&,
                                             vorm__saveScheduleConfigurationResponse& response) {
  response.soap_default(this);
  return runOverride("saveScheduleConfiguration", response.result, Logging::CallLog, [&] {
    response.result.status = 0;
    ConfigurationOperationsServices& services = configurationServices();
    patterns::PropertySetPtr asked;
    {
      // Under the lock, as every plan read here: a delete from another
      // console never meets the file open.
      SectionLock lock(schedule_ops::kPlansLock);
      asked = services.plans.get(identifier);
    }
    if (!asked) schedule_ops::throwStatus(vorm::Status::SCHEDULE_BAD_JOB_NAME);
    schedule_ops::checkEntries(identifier, scheduleEntries);
    schedule_ops::prepareSave(services.plans, services.schedules, identifier, scheduleEntries,
                              *asked);
    SectionLock lock(schedule_ops::kPlansLock);
    const patterns::PropertySetPtr plan = services.plans.get(identifier);
    if (!plan) schedule_ops::throwStatus(vorm::Status::SCHEDULE_BAD_JOB_NAME);
    schedule_ops::refuseSchedulesOfOtherPlans(services.plans, services.schedules, identifier,
                                              scheduleEntries);
    schedule_ops::withRollback(
        services, identifier, schedule_ops::scheduleIds(scheduleEntries), [&] {
          const std::vector<std::string> gone = schedule_ops::writeSchedules(
              services, services.plans, log(), trace(), identifier, scheduleEntries, *plan);
          services.plans.save(identifier, *plan);
          schedule_ops::removeOwnSchedules(services.plans, services.schedules, identifier, gone);
        });
  });
}

int SoapUIChannel::removeScheduleEntries(const std::string& identifier,
                                         vorm__removeScheduleEntriesResponse& response) {
  response.soap_default(this);
  return runOverride("removeScheduleEntries", response.result, Logging::CallLog, [&] {
    response.result.status = 0;
    if (identifier.empty())
      schedule_ops::throwStatus(vorm::Status::BAD_PARAMETER_VALUE, "identifier");
    SectionLock lock(schedule_ops::kPlansLock);
    configurationServices().schedules.remove(identifier);
  });
}

int SoapUIChannel::loadScheduleConfiguration(const std::string&,
                                             vorm__loadScheduleConfigurationResponse& response) {
  response.soap_default(this);
  return runOverride("loadScheduleConfiguration", response.result, Logging::CallLog,
                     [&] { answerNotImplemented(response.result, "loadScheduleConfiguration"); });
}

int SoapUIChannel::QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) {
  response.soap_default(this);
  return runOverride("QuerySchedulerState", response.result, Logging::CallLog, [&] {
    bool enabled = true;
    {
      SectionLock lock(schedule_ops::kSchedulerSection);
      enabled = schedule_ops::readSchedulerEnabled(configurationServices().configuration);
    }
    response.result.status = 0;
    response.state = vorm::SchedulerState::to_str(enabled ? 0 : 1);
  });
}

int SoapUIChannel::SetSchedulerState(const std::string& state,
                                     vorm__SetSchedulerStateResponse& response) {
  response.soap_default(this);
  return runOverride("SetSchedulerState", response.result, Logging::CallLog, [&] {
    response.result.status = 0;
    // Only the two states themselves: a misspelt pause must not resume.
    const bool pause = schedule_ops::sameText(state, "paused");
    if (!pause && !schedule_ops::sameText(state, "active"))
      schedule_ops::throwStatus(vorm::Status::BAD_PARAMETER_VALUE, state);
    ConfigurationOperationsServices& services = configurationServices();
    SectionLock lock(schedule_ops::kSchedulerSection);
    patterns::InMemoryPropertySet section;
    // Stored first: a refused write leaves the scheduler as it was.
    patterns::WriteBool(section, "Enabled", !pause);
    services.configuration.WriteSection(schedule_ops::kSchedulerSection, section);
    if (pause) {
      services.scheduler.Stop();
    } else {
      services.scheduler.Start();
    }
  });
}

int SoapUIChannel::saveBackupPlan(const std::string& environmentId, const std::string& backupPlanId,
                                  const agentdata__JobConfig& planConfiguration,
                                  vorm__saveBackupPlanResponse& response) {
  try {
    return SaveBackupPlan(configurationServices().plans, environmentId, backupPlanId,
                          planConfiguration, true, response);
  } catch (...) {
    // Only the services lookup can get here.
    response.soap_default(this);
    exceptionStrategy().handle(&response.result, 0);
    return SOAP_OK;
  }
}

int SoapUIChannel::SaveBackupPlan(BackupPlanInventoryInterface& plans,
                                  const std::string& environmentId, const std::string& planId,
                                  const agentdata__JobConfig& planConfiguration,
                                  bool passwordRequired, vorm__saveBackupPlanResponse& response) {
  response.soap_default(this);
  return runOverride("SaveBackupPlan", response.result, Logging::CallLog, [&] {
    response.result.status = 0;
    ConfigurationOperationsServices& services = configurationServices();
    if (planId.empty() && planConfiguration.jobId.empty())
      schedule_ops::throwStatus(vorm::Status::BAD_PARAMETER_VALUE, "backupPlanId");
    const std::vector<std::string> methods = vorm::EncryptionMethod::names();
    const std::string method =
        vorm::EncryptionMethod::to_str(planConfiguration.encryption.methodCode);
    if (methods.size() < 2 || (method != methods[0] && method != methods[1]))
      schedule_ops::throwStatus(vorm::Status::CANNOT_SAVE_JOB_CONFIG, planConfiguration.name);
    const std::string jobId = planId.empty() ? planConfiguration.jobId : planId;

    patterns::InMemoryPropertySet plan;
    patterns::WriteString(plan, task_key::kTaskComputerId, planConfiguration.vaultComputerId);
    patterns::WriteInteger(plan, task_key::kDeferAfter, planConfiguration.processing.deferAfter);
    patterns::WriteString(plan, task_key::kRetention,
                          schedule_ops::retentionLookup(services, log(), trace(),
                                                        planConfiguration.processing.retentionId));
    patterns::WriteString(plan, "Backup.Enc_Type", method);
    patterns::WriteString(plan, task_key::kBackupPlanName, planConfiguration.name);

    if (planConfiguration.encryption.passwordChanged) {
      plan.Set(task_key::kEncryptionPassword,
               patterns::SecureString(planConfiguration.encryption.password));
    } else {
      patterns::PropertySetPtr stored;
      {
        SectionLock lock(schedule_ops::kPlansLock);
        stored = plans.get(jobId);
      }
      const patterns::PropertyValue* password =
          stored ? stored->Find(task_key::kEncryptionPassword) : nullptr;
      if (password != nullptr) {
        plan.Set(task_key::kEncryptionPassword, *password);
      } else if (passwordRequired && method != methods[0]) {
        schedule_ops::throwStatus(vorm::Status::INVALID_CREDENTIALS);
      }
    }

    const std::int32_t type = planConfiguration.typeCode;
    std::string platform;
    if (type == vorm::JobType::from_str("HYPERV")) platform = "Hyper-V";
    if (type == vorm::JobType::from_str("ZID")) platform = "VMware";
    if (platform.empty()) schedule_ops::throwStatus(vorm::Status::BAD_PARAMETER_VALUE, "type");
    patterns::WriteString(plan, task_key::kBackupPlatform, platform);

    std::vector<std::string> machines;
    for (const agentdata__JobSource& source : planConfiguration.sources) {
      if (source.dataSourceCode != vorm::DataSourceType::from_str("HYPERV") &&
          source.dataSourceCode != vorm::DataSourceType::from_str("ZID"))
        continue;
      for (const agentdata__ObjectSelector& include : source.include)
        machines.push_back(platform::UpperAscii(include.startLocation));
    }
    if (machines.empty()) schedule_ops::throwStatus(vorm::Status::BAD_PARAMETER_VALUE, "sources");
    std::string assignments;
    for (const std::string& id : machines) assignments += (assignments.empty() ? "" : ",") + id;
    patterns::WriteString(plan, task_key::kBackupAssignments, assignments);

    std::string environment = environmentId;
    if (environment.empty()) {
      const ProtectedHosts hosts = readProtectedHostsSection(services.configuration);
      if (!hosts.hosts.empty()) environment = hosts.hosts.begin()->first;
    }
    patterns::WriteString(plan, task_key::kHostOrClusterAddress, environment);

    schedule_ops::checkEntries(jobId, planConfiguration.schedule);
    schedule_ops::prepareSave(plans, services.schedules, jobId, planConfiguration.schedule, plan);
    {
      SectionLock lock(schedule_ops::kPlansLock);
      schedule_ops::refuseSchedulesOfOtherPlans(plans, services.schedules, jobId,
                                                planConfiguration.schedule);
      schedule_ops::withRollback(
          services, jobId, schedule_ops::scheduleIds(planConfiguration.schedule), [&] {
            const std::vector<std::string> gone = schedule_ops::writeSchedules(
                services, plans, log(), trace(), jobId, planConfiguration.schedule, plan);
            plans.save(jobId, plan);
            schedule_ops::removeOwnSchedules(plans, services.schedules, jobId, gone);
          });
    }

    for (const std::string& id : machines) {
      const VirtualMachineStatus status =
          services.statuses.GetStatus(planConfiguration.vaultComputerId, id);
      agentdata__Pair pair(id, status.taskId);
      pair.soap = this;
      response.vaultIds.push_back(std::move(pair));
    }
  });
}

int SoapUIChannel::startJob(const std::string& jobId, const std::string& operation,
                            const vorm__JobStartParameters& parameters,
                            vorm__startJobResponse& response) {
  response.soap_default(this);
  return runOverride("startJob", response.result, Logging::None, [&] {
    response.result.status = 0;
    const std::int32_t code = vorm::JobOperation::from_str(operation);
    const bool backup = code == vorm::JobOperation::from_str("BACKUP");
    const bool restore = code == vorm::JobOperation::from_str("RESTORE");
    if (!backup && !restore) {
      response.result.status = -vorm::Status::START_JOB_UNKNOWN_OPERATION;
      response.result.messageParams = {operation};
      return;
    }
    ConfigurationOperationsServices& services = configurationServices();

    if (backup) {
      if (jobId.empty() || parameters.backup.size() != 1)
        schedule_ops::throwStatus(vorm::Status::START_JOB_INVALID_PARAMETERS);
      std::shared_ptr<BackupTask> task = services.newBackupTask();
      task->setBackupPlanId(jobId);
      if (const agentdata__JobProcessing* processing = parameters.backup.front().processing) {
        if (processing->deferAfter > 0) task->setDeferAfter(processing->deferAfter);
        if (!processing->retentionId.empty())
          task->setRetention(
              schedule_ops::retentionLookup(services, log(), trace(), processing->retentionId));
        task->setDeltaProcessing(processing->deltaProcessing);
        if (processing->quickFileScan)
          trace().Trace(schedule_ops::kTraceInformation,
                        "Management layer requested job be configured with QFS. Ignoring.");
      }
      const std::string operationId = task->run("");
      response.processId = services.processes.GetProcessId(operationId, "");
      return;
    }

    if (!jobId.empty() || parameters.restore.empty())
      schedule_ops::throwStatus(vorm::Status::START_JOB_INVALID_PARAMETERS);
    const std::int32_t pairList = vorm::CustomObjectId::from_str("PairList");
    std::vector<patterns::PropertySetPtr> assignments;
    for (const agentdata__RestoreOptions& option : parameters.restore) {
      if (option.customInfo.size() != 1 || option.customInfo.front().objectIdCode != pairList)
        schedule_ops::throwStatus(vorm::Status::START_JOB_INVALID_PARAMETERS);
      vorm::PairTexts pairs;
      if (!vorm::PairListFromXmlText(option.customInfo.front().xmlObject, pairs) || pairs.empty())
        schedule_ops::throwStatus(vorm::Status::START_JOB_INVALID_PARAMETERS);
      RestoreAssignment assignment = schedule_ops::restoreAssignmentFromPairs(pairs);
      if (assignment.virtualMachineId.empty() || assignment.volumeForConfig.empty() ||
          assignment.volumeForSnapshots.empty() || assignment.volumeForPaging.empty() ||
          assignment.volumeForDisks.empty())
        schedule_ops::throwStatus(vorm::Status::START_JOB_INVALID_PARAMETERS);
      assignment.virtualMachineId = platform::UpperAscii(assignment.virtualMachineId);
      assignment.safesetNumber = static_cast<std::int32_t>(option.safesetId);
      assignment.computerId = option.source;
      assignment.hostName = option.destination;
      assignment.encPassword = patterns::SecureString(option.password);
      auto set = std::make_shared<patterns::InMemoryPropertySet>();
      writeRestoreAssignment(assignment, *set);
      assignments.push_back(std::move(set));
    }

    std::shared_ptr<RestoreTask> task = services.newRestoreTask();
    patterns::WritePropertySetList(task->properties(), task_key::kRestoreAssignments,
                                   assignments.data(), assignments.size());
    const ProtectedHosts hosts = readProtectedHostsSection(services.configuration);
    if (hosts.hosts.empty())
      throw VI18NError(
          facility::kOstv, msg::kFreeText, csl::kSeverityError,
          VI18NError::Parameter("The service has not been bound to a virtualization environment."));
    patterns::WriteString(task->properties(), task_key::kHostOrClusterAddress,
                          hosts.hosts.begin()->first);

    const std::string operationId = task->run("");
    response.processId = services.processes.GetProcessId(operationId, "");
    auto written = patterns::ReadPropertySetList(task->properties(), task_key::kRestoreAssignments);
    while (written->MoveNext()) {
      const RestoreAssignment assignment = readRestoreAssignment(written->Current());
      const VirtualMachineStatus status =
          services.statuses.GetStatus(assignment.computerId, assignment.virtualMachineId);
      services.processes.CreateSubProcess(operationId, assignment.virtualMachineId, status.taskId);
    }
  });
}

}  // namespace agent::coordinator
