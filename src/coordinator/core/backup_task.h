#pragma once
// The tasks a schedule runs: a backup or a restore of a backup plan. A task
// combines the configured defaults, the plan and its own properties and
// hands the operation to the worker side.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "coordinator/core/operation_interface.h"
#include "coordinator/core/schedule_inventory.h"
#include "coordinator/core/task_interface.h"
#include "patterns/in_memory_property_set.h"

namespace patterns {
class ConfigurationInterface;
class SystemClockInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent {

class JobEventsInterface;

// The worker side's operation factory. Operations come back not started.
class OperationFactoryInterface {
 public:
  virtual std::shared_ptr<OperationInterface> createBackupOperation(
      const patterns::PropertyReaderInterface& properties) = 0;
  virtual std::shared_ptr<OperationInterface> createRestoreOperation(
      const patterns::PropertyReaderInterface& properties) = 0;

 protected:
  ~OperationFactoryInterface() = default;
};

}  // namespace agent

namespace agent::coordinator {

class BackupPlanInventoryInterface;

// Stands in for the worker side until it is built: every operation it makes
// fails at once (FAILED_GeneralFailure) after a log entry saying why.
class UnavailableOperationFactory : public OperationFactoryInterface {
 public:
  explicit UnavailableOperationFactory(patterns::XLogWriterInterface& xlog) : xlog_(xlog) {}
  virtual ~UnavailableOperationFactory() = default;
  std::shared_ptr<OperationInterface> createBackupOperation(
      const patterns::PropertyReaderInterface&) override;
  std::shared_ptr<OperationInterface> createRestoreOperation(
      const patterns::PropertyReaderInterface&) override;

 private:
  std::shared_ptr<OperationInterface> failed(OperationType type);
  patterns::XLogWriterInterface& xlog_;
};

// The "BandwidthThrottling" section.
struct BandwidthThrottlingSettings {
  bool enabled = false;
  std::int32_t maxBandwidthInKilobitsPerSecond = 0;
  std::string daysOfWeek = "0000000";
  std::string startTime;
  std::string endTime;
};

// An absent section gives the defaults; in a present one an absent key is
// false, 0 or the empty text.
BandwidthThrottlingSettings readBandwidthThrottlingSettings(
    const patterns::PropertyReaderInterface* section);
void writeBandwidthThrottlingSettings(const BandwidthThrottlingSettings& settings,
                                      patterns::PropertySetInterface& section);
// Sets the "BandwidthThrottling.*" backup defaults. A day text with another
// character than '0' or '1' among its first seven throws
// std::invalid_argument "invalid bitset<N> char".
void addBandwidthProperties(const BandwidthThrottlingSettings& settings,
                            patterns::PropertySetInterface& defaults);

class BackupTask : public TaskInterface {
 public:
  BackupTask(BackupPlanInventoryInterface& plans, OperationFactoryInterface& operationFactory,
             JobEventsInterface& jobEvents, patterns::SystemClockInterface& clock,
             const patterns::PropertyReaderInterface& defaults,
             std::function<std::string(const std::string&)> retentionPolicyName);
  virtual ~BackupTask() = default;

  void writeProperties(patterns::PropertySetInterface& target) override;
  std::string run(const std::string& scheduleId) override;
  I18NMessage::Message describe() override;
  void raiseMissed(const std::string& scheduleId, const isotime& scheduledTime) override;

  void setBackupPlanId(const std::string& planId);
  void setDeferAfter(std::int32_t minutes);
  void setDeltaProcessing(bool on);
  void setRetention(const std::string& policyId);

  // The task's own properties (the task serializer fills them).
  patterns::InMemoryPropertySet& properties() { return own_; }

 private:
  BackupPlanInventoryInterface& plans_;
  OperationFactoryInterface& operationFactory_;
  JobEventsInterface& jobEvents_;
  patterns::SystemClockInterface& clock_;
  const patterns::PropertyReaderInterface& defaults_;
  const std::function<std::string(const std::string&)> retentionPolicyName_;
  patterns::InMemoryPropertySet own_;
};

class RestoreTask : public TaskInterface {
 public:
  RestoreTask(BackupPlanInventoryInterface& plans,
              const patterns::PropertyReaderInterface& defaults,
              OperationFactoryInterface& operationFactory);
  virtual ~RestoreTask() = default;

  void writeProperties(patterns::PropertySetInterface& target) override;
  std::string run(const std::string& scheduleId) override;
  I18NMessage::Message describe() override;
  // Throws: a restore has no missed runs to report.
  void raiseMissed(const std::string& scheduleId, const isotime& scheduledTime) override;

  patterns::InMemoryPropertySet& properties() { return own_; }

 private:
  BackupPlanInventoryInterface& plans_;
  const patterns::PropertyReaderInterface& defaults_;
  OperationFactoryInterface& operationFactory_;
  patterns::InMemoryPropertySet own_;
};

// The defaults of a new task from the configuration: "BackupDefaults" and
// the bandwidth properties of "BandwidthThrottling" for a backup,
// "BackupDefaults" overlaid by "RestoreDefaults" for a restore.
void readBackupDefaults(patterns::ConfigurationInterface& configuration,
                        patterns::PropertySetInterface& defaults);
void readRestoreDefaults(patterns::ConfigurationInterface& configuration,
                         patterns::PropertySetInterface& defaults);

// Tasks that own their defaults, as the composition root builds them.
struct TaskEnvironment {
  BackupPlanInventoryInterface& plans;
  OperationFactoryInterface& operationFactory;
  JobEventsInterface& jobEvents;
  patterns::SystemClockInterface& clock;
  patterns::ConfigurationInterface& configuration;
};
std::shared_ptr<BackupTask> makeBackupTask(const TaskEnvironment& environment);
std::shared_ptr<RestoreTask> makeRestoreTask(const TaskEnvironment& environment);

// "__type" "BackupTask" or "RestoreTask" and the task's own properties.
class TaskSerializer : public TaskSerializerInterface {
 public:
  TaskSerializer(std::function<std::shared_ptr<BackupTask>()> newBackupTask,
                 std::function<std::shared_ptr<RestoreTask>()> newRestoreTask);
  virtual ~TaskSerializer() = default;
  void serialize(TaskInterface& task, patterns::PropertySetInterface& target) override;
  std::shared_ptr<TaskInterface> deserialize(
      const patterns::PropertyReaderInterface& source) override;

 private:
  const std::function<std::shared_ptr<BackupTask>()> newBackupTask_;
  const std::function<std::shared_ptr<RestoreTask>()> newRestoreTask_;
};

}  // namespace agent::coordinator
