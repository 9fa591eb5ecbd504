#include "coordinator/core/backup_task.h"

#include <stdexcept>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/null_operation.h"
#include "coordinator/core/record_fields.h"
#include "coordinator/core/vault_profile.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/schedule_mask.h"
#include "messaging/job_events_interface.h"
#include "patterns/composite_property_reader.h"
#include "patterns/configuration_interface.h"
#include "patterns/system_clock_interface.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

namespace {

std::string ownText(const patterns::PropertyReaderInterface& own, const std::string& key) {
  std::string value;
  if (const patterns::PropertyValue* v = own.Find(key);
      v != nullptr && v->Kind() == patterns::StringValue)
    value = v->GetString(0);
  return value;
}

// Seven days from '0'/'1' text the way a seven-position bit set reads it
// (the last counted character is bit 0), then reversed so that character i
// from the left is day i.
std::uint32_t daysOfWeekBits(const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 7);
  std::uint32_t bits = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (text[j] != '0' && text[j] != '1') throw std::invalid_argument("invalid bitset<N> char");
    if (text[j] == '1') bits |= 1u << (n - 1 - j);
  }
  std::uint32_t reversed = 0;
  for (int i = 0; i < 7; ++i) {
    if ((bits >> i) & 1u) reversed |= 1u << (6 - i);
  }
  return reversed;
}

}  // namespace

std::shared_ptr<OperationInterface> UnavailableOperationFactory::failed(OperationType type) {
  VI18NError notice(
      facility::kOstv, msg::kFreeText, 3,
      VI18NError::Parameter("No worker side is available to run the operation; it fails."));
  xlog_.Write(*notice.GetMessage());
  const std::string prefix = type == BACKUP ? "BACKUP " : "RESTORE ";
  return std::make_shared<NullOperation>(prefix + patterns::win::NewGuidString(), type,
                                         FAILED_GeneralFailure);
}

std::shared_ptr<OperationInterface> UnavailableOperationFactory::createBackupOperation(
    const patterns::PropertyReaderInterface&) {
  return failed(BACKUP);
}

std::shared_ptr<OperationInterface> UnavailableOperationFactory::createRestoreOperation(
    const patterns::PropertyReaderInterface&) {
  return failed(RESTORE);
}

BandwidthThrottlingSettings readBandwidthThrottlingSettings(
    const patterns::PropertyReaderInterface* section) {
  BandwidthThrottlingSettings s;
  if (section == nullptr) return s;
  s = BandwidthThrottlingSettings{false, 0, "", "", ""};
  readBool(*section, "Enabled", s.enabled);
  readInteger(*section, "MaxBandwidthInKilobitsPerSecond", s.maxBandwidthInKilobitsPerSecond);
  readString(*section, "DaysOfWeek", s.daysOfWeek);
  readString(*section, "StartTime", s.startTime);
  readString(*section, "EndTime", s.endTime);
  return s;
}

void writeBandwidthThrottlingSettings(const BandwidthThrottlingSettings& s,
                                      patterns::PropertySetInterface& section) {
  patterns::WriteBool(section, "Enabled", s.enabled);
  patterns::WriteInteger(section, "MaxBandwidthInKilobitsPerSecond",
                         s.maxBandwidthInKilobitsPerSecond);
  patterns::WriteString(section, "DaysOfWeek", s.daysOfWeek);
  patterns::WriteString(section, "StartTime", s.startTime);
  patterns::WriteString(section, "EndTime", s.endTime);
}

void addBandwidthProperties(const BandwidthThrottlingSettings& s,
                            patterns::PropertySetInterface& defaults) {
  const std::uint32_t days = daysOfWeekBits(s.daysOfWeek);
  char buffer[kScheduleTextBufferSize];
  formatScheduleBits(buffer, days, false);
  patterns::WriteBool(defaults, "BandwidthThrottling.Unlimited", !s.enabled);
  patterns::WriteInteger(defaults, "BandwidthThrottling.Usage", s.maxBandwidthInKilobitsPerSecond);
  patterns::WriteString(defaults, "BandwidthThrottling.DOW", buffer);
  patterns::WriteString(defaults, "BandwidthThrottling.StartTime", s.startTime);
  patterns::WriteString(defaults, "BandwidthThrottling.EndTime", s.endTime);
}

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
  patterns::WriteString(own_, "BACKUP_PLAN_ID", planId);
}
void BackupTask::setDeferAfter(std::int32_t minutes) {
  patterns::WriteInteger(own_, "Backup.Defer_After", minutes);
}
void BackupTask::setDeltaProcessing(bool on) {
  patterns::WriteBool(own_, "Backup.Delta_Processing", on);
}
void BackupTask::setRetention(const std::string& policyId) {
  patterns::WriteString(own_, "Backup.Retention", policyId);
}

std::string BackupTask::run(const std::string& scheduleId) {
  const std::string planId = patterns::ReadString(own_, "BACKUP_PLAN_ID");
  const patterns::PropertySetPtr plan = plans_.get(planId);
  if (!plan)
    throw VI18NError(facility::kOstv, msg::kBackupPlanMissing, VI18NError::Parameter(planId),
                     VI18NError::Parameter(planId));

  char date[64] = {};
  if (formatDateTimeText(date, clock_.LocalNow(), false) != 1)
    throw VI18NError(facility::kOstv, msg::kUnexpectedError,
                     VI18NError::Parameter("dat_iso2asc()"));
  patterns::WriteString(own_, "BACKUP_PLAN_START_TIME", date);
  if (!scheduleId.empty()) patterns::WriteString(own_, "SCHEDULE_ID", scheduleId);
  patterns::WriteBool(own_, "Backup.Skip_Unchanged", false);

  patterns::CompositePropertyReader combined(defaults_);
  combined.Add(*plan);
  combined.Add(own_);

  std::string retention;
  if (!readString(combined, "Backup.Retention", retention) || retention.empty())
    throw VI18NError(facility::kOstv, msg::kBackupPlanNoRetention, VI18NError::Parameter(planId));
  {
    patterns::SecureString password;  // wiped when it goes
    if (!readSecureString(combined, "Enc_Password", password) || password.empty())
      throw VI18NError(facility::kOstv, msg::kBackupPlanNoPassword, VI18NError::Parameter(planId));
  }

  const std::shared_ptr<OperationInterface> operation =
      operationFactory_.createBackupOperation(combined);
  operation->start();
  return operation->getId();
}

I18NMessage::Message BackupTask::describe() {
  std::string policyName;
  if (const patterns::PropertyValue* v = own_.Find("Backup.Retention");
      v != nullptr && v->Kind() == patterns::StringValue)
    policyName = retentionPolicyName_(v->GetString(0));
  const std::string planId = ownText(own_, "BACKUP_PLAN_ID");
  std::string planName;
  if (!planId.empty()) {
    if (const patterns::PropertySetPtr plan = plans_.get(planId))
      planName = ownText(*plan, "BackupPlanName");
  }
  if (planName.empty()) planName = planId;
  if (planName.empty()) return I18NMessage::Message(msg::kRestoreTitle, "NONE", 1);
  if (!policyName.empty())
    return I18NMessage::Message(msg::kBackupOfPlanWithPolicy, "NONE", 1,
                                I18NMessage::Parameter(planName),
                                I18NMessage::Parameter(policyName));
  return I18NMessage::Message(msg::kBackupOfPlan, "NONE", 1, I18NMessage::Parameter(planName));
}

void BackupTask::raiseMissed(const std::string&, const isotime& scheduledTime) {
  const std::string planId = ownText(own_, "BACKUP_PLAN_ID");
  if (planId.empty()) return;
  const patterns::PropertySetPtr plan = plans_.get(planId);
  if (!plan) return;
  const auto machines = getTaskAssignments(*plan);
  const BackupPlatform platform =
      backupPlatformFromString(patterns::ReadString(*plan, "BACKUP_PLATFORM"));
  for (const auto& machine : machines) {
    jobEvents_.RaiseMissedEvent(planId, hyperVJobName(machine.first), platform, BACKUP,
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
  if (const patterns::PropertyValue* v = own_.Find("BACKUP_PLAN_ID");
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

void readBackupDefaults(patterns::ConfigurationInterface& configuration,
                        patterns::PropertySetInterface& defaults) {
  configuration.ReadSection("BackupDefaults", defaults);
  patterns::InMemoryPropertySet section;
  const bool present = configuration.ReadSection("BandwidthThrottling", section);
  addBandwidthProperties(readBandwidthThrottlingSettings(present ? &section : nullptr), defaults);
}

void readRestoreDefaults(patterns::ConfigurationInterface& configuration,
                         patterns::PropertySetInterface& defaults) {
  configuration.ReadSection("BackupDefaults", defaults);
  patterns::InMemoryPropertySet restore;
  if (configuration.ReadSection("RestoreDefaults", restore))
    patterns::CopyProperties(restore, defaults);
}

namespace {

// A task and the defaults it reads, kept alive together.
template <class Task>
struct TaskWithDefaults {
  patterns::InMemoryPropertySet defaults;
  std::shared_ptr<Task> task;
};

}  // namespace

std::shared_ptr<BackupTask> makeBackupTask(const TaskEnvironment& e) {
  auto holder = std::make_shared<TaskWithDefaults<BackupTask>>();
  readBackupDefaults(e.configuration, holder->defaults);
  patterns::ConfigurationInterface& configuration = e.configuration;
  auto policyName = [&configuration](const std::string& policyId) {
    patterns::InMemoryPropertySet section;
    if (!configuration.ReadSection("RetentionPolicies", section)) return std::string();
    for (const RetentionPolicy& policy : readRetentionPolicies(section).policies) {
      if (equalsIgnoringCase(policy.policyId, policyId)) return policy.name;
    }
    return std::string();
  };
  holder->task = std::make_shared<BackupTask>(e.plans, e.operationFactory, e.jobEvents, e.clock,
                                              holder->defaults, policyName);
  return std::shared_ptr<BackupTask>(holder, holder->task.get());
}

std::shared_ptr<RestoreTask> makeRestoreTask(const TaskEnvironment& e) {
  auto holder = std::make_shared<TaskWithDefaults<RestoreTask>>();
  readRestoreDefaults(e.configuration, holder->defaults);
  holder->task = std::make_shared<RestoreTask>(e.plans, holder->defaults, e.operationFactory);
  return std::shared_ptr<RestoreTask>(holder, holder->task.get());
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
