#include "coordinator/core/backup_task.h"

#include <algorithm>
#include <list>
#include <stdexcept>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/record_fields.h"
#include "coordinator/core/task_record.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "messaging/job_events_interface.h"
#include "patterns/composite_property_reader.h"
#include "patterns/system_clock_interface.h"

namespace agent::coordinator {

namespace {

std::string ownText(const patterns::PropertyReaderInterface& own, const std::string& key) {
  std::string value;
  if (const patterns::PropertyValue* v = own.Find(key);
      v != nullptr && v->Kind() == patterns::StringValue)
    value = v->GetString(0);
  return value;
}

bool listsSchedule(const patterns::PropertyReaderInterface& plan, const std::string& scheduleId) {
  std::list<std::string> ids;
  patterns::TryReadStringList(plan, "SCHEDULES", ids);
  return std::find(ids.begin(), ids.end(), scheduleId) != ids.end();
}

}  // namespace

BackupTask::BackupTask(BackupPlanInventoryInterface& plans,
                       OperationFactoryInterface& operationFactory, JobEventsInterface& jobEvents,
                       patterns::SystemClockInterface& clock,
                       const patterns::PropertyReaderInterface& defaults,
                       std::function<std::string(const std::string&)> retentionPolicyName)
    : plans_(plans),
      operationFactory_(operationFactory),
      jobEvents_(jobEvents),
      clock_(clock),
      defaults_(defaults),
      retentionPolicyName_(std::move(retentionPolicyName)) {}

void BackupTask::writeProperties(patterns::PropertySetInterface& target) {
  patterns::CopyProperties(own_, target);
}

void BackupTask::setBackupPlanId(const std::string& planId) {
  patterns::WriteString(own_, task_key::kBackupPlanId, planId);
}
void BackupTask::setDeferAfter(std::int32_t minutes) {
  patterns::WriteInteger(own_, task_key::kDeferAfter, minutes);
}
void BackupTask::setDeltaProcessing(bool on) {
  patterns::WriteBool(own_, task_key::kDeltaProcessing, on);
}
void BackupTask::setRetention(const std::string& policyId) {
  patterns::WriteString(own_, task_key::kRetention, policyId);
}

std::string BackupTask::run(const std::string& scheduleId) {
  const std::string planId = patterns::ReadString(own_, task_key::kBackupPlanId);
  const patterns::PropertySetPtr plan = plans_.get(planId);
  if (!plan)
    throw VI18NError(facility::kOstv, msg::kBackupPlanMissing, VI18NError::Parameter(planId),
                     VI18NError::Parameter(planId));

  char date[64] = {};
  if (formatDateTimeText(date, clock_.LocalNow(), false) != 1)
    throw VI18NError(facility::kOstv, msg::kUnexpectedError,
                     VI18NError::Parameter("dat_iso2asc()"));
  patterns::WriteString(own_, task_key::kBackupPlanStartTime, date);
  if (!scheduleId.empty()) patterns::WriteString(own_, task_key::kScheduleId, scheduleId);
  patterns::WriteBool(own_, task_key::kSkipUnchanged, false);

  patterns::CompositePropertyReader combined(defaults_);
  combined.Add(*plan);
  combined.Add(own_);

  std::string retention;
  if (!readString(combined, task_key::kRetention, retention) || retention.empty())
    throw VI18NError(facility::kOstv, msg::kBackupPlanNoRetention, VI18NError::Parameter(planId));
  {
    patterns::SecureString password;  // wiped when it goes
    KeptSecret kept;
    const bool present = readSecretOrKept(combined, task_key::kEncryptionPassword, password, kept);
    if (kept) {
      const std::string name = ownText(*plan, task_key::kBackupPlanName);
      throw keptPasswordError(
          "the backup plan '" + (name.empty() ? planId : name) + "' (" + planId + ")",
          "save the plan again with its password");
    }
    if (!present || password.empty())
      throw VI18NError(facility::kOstv, msg::kBackupPlanNoPassword, VI18NError::Parameter(planId));
  }

  const std::shared_ptr<OperationInterface> operation =
      operationFactory_.createBackupOperation(combined);
  operation->start();
  return operation->getId();
}

I18NMessage::Message BackupTask::describe() {
  std::string policyName;
  if (const patterns::PropertyValue* v = own_.Find(task_key::kRetention);
      v != nullptr && v->Kind() == patterns::StringValue)
    policyName = retentionPolicyName_(v->GetString(0));
  const std::string planId = ownText(own_, task_key::kBackupPlanId);
  std::string planName;
  if (!planId.empty()) {
    if (const patterns::PropertySetPtr plan = plans_.get(planId))
      planName = ownText(*plan, task_key::kBackupPlanName);
  }
  if (planName.empty()) planName = planId;
  if (planName.empty()) return I18NMessage::Message(msg::kBackupTitle, "NONE", 1);
  if (!policyName.empty())
    return I18NMessage::Message(msg::kBackupOfPlanWithPolicy, "NONE", 1,
                                I18NMessage::Parameter(planName),
                                I18NMessage::Parameter(policyName));
  return I18NMessage::Message(msg::kBackupOfPlan, "NONE", 1, I18NMessage::Parameter(planName));
}

bool BackupTask::ownerLists(const std::string& scheduleId) {
  patterns::PropertySetPtr plan;
  try {
    plan = plans_.get(patterns::ReadString(own_, task_key::kBackupPlanId));
  } catch (const VI18NError&) {
    return true;
  }
  return plan && listsSchedule(*plan, scheduleId);
}

void BackupTask::raiseMissed(const std::string&, const isotime& scheduledTime) {
  const std::string planId = ownText(own_, task_key::kBackupPlanId);
  if (planId.empty()) return;
  const patterns::PropertySetPtr plan = plans_.get(planId);
  if (!plan) return;
  const std::vector<tasks::TaskAssignment> machines = tasks::getTaskAssignments(*plan);
  const BackupPlatform platform =
      backupPlatformFromString(patterns::ReadString(*plan, task_key::kBackupPlatform));
  for (const tasks::TaskAssignment& machine : machines) {
    jobEvents_.RaiseMissedEvent(planId, hyperVJobName(machine.virtualMachineId), platform, BACKUP,
                                clock_.LocalNow(), scheduledTime);
  }
}

RestoreTask::RestoreTask(BackupPlanInventoryInterface& plans,
                         const patterns::PropertyReaderInterface& defaults,
                         OperationFactoryInterface& operationFactory)
    : plans_(plans), defaults_(defaults), operationFactory_(operationFactory) {}

void RestoreTask::writeProperties(patterns::PropertySetInterface& target) {
  patterns::CopyProperties(own_, target);
}

std::string RestoreTask::run(const std::string&) {
  patterns::PropertySetPtr plan;
  if (const patterns::PropertyValue* v = own_.Find(task_key::kBackupPlanId);
      v != nullptr && v->Kind() == patterns::StringValue) {
    plan = plans_.get(v->GetString(0));
    if (!plan)
      throw VI18NError(facility::kOstv, msg::kFreeText, 3,
                       VI18NError::Parameter("Unable to perform restore: the backup plan '" +
                                             v->GetString(0) + "' does not exist."));
  }
  patterns::CompositePropertyReader combined(defaults_);
  if (plan) combined.Add(*plan);
  combined.Add(own_);
  const std::shared_ptr<OperationInterface> operation =
      operationFactory_.createRestoreOperation(combined);
  operation->start();
  return operation->getId();
}

I18NMessage::Message RestoreTask::describe() {
  return I18NMessage::Message(msg::kRestoreTitle, "NONE", 1);
}

void RestoreTask::raiseMissed(const std::string&, const isotime&) {
  throw std::runtime_error("Not implemented");
}

TaskSerializer::TaskSerializer(std::function<std::shared_ptr<BackupTask>()> newBackupTask,
                               std::function<std::shared_ptr<RestoreTask>()> newRestoreTask)
    : newBackupTask_(std::move(newBackupTask)), newRestoreTask_(std::move(newRestoreTask)) {}

void TaskSerializer::serialize(TaskInterface& task, patterns::PropertySetInterface& target) {
  if (dynamic_cast<BackupTask*>(&task) != nullptr)
    patterns::WriteString(target, "__type", "BackupTask");
  else if (dynamic_cast<RestoreTask*>(&task) != nullptr)
    patterns::WriteString(target, "__type", "RestoreTask");
  else
    throw VI18NError(facility::kOstv, msg::kTaskTypeUnknown,
                     VI18NError::Parameter("unknown task class"));
  task.writeProperties(target);
}

std::shared_ptr<TaskInterface> TaskSerializer::deserialize(
    const patterns::PropertyReaderInterface& source) {
  const std::string type = patterns::ReadString(source, "__type");
  if (type == "BackupTask") {
    std::shared_ptr<BackupTask> task = newBackupTask_();
    patterns::CopyProperties(source, task->properties());
    return task;
  }
  if (type == "RestoreTask") {
    std::shared_ptr<RestoreTask> task = newRestoreTask_();
    patterns::CopyProperties(source, task->properties());
    return task;
  }
  throw VI18NError(facility::kOstv, msg::kTaskTypeUnknown, VI18NError::Parameter(type));
}

}  // namespace agent::coordinator
