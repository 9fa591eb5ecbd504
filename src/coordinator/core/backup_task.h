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
class SystemClockInterface;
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
  // True also when the plan cannot be read: the run reports that.
  bool ownerLists(const std::string& scheduleId) override;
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
  bool ownerLists(const std::string&) override { return true; }
  // Throws: a restore has no missed runs to report.
  void raiseMissed(const std::string& scheduleId, const isotime& scheduledTime) override;

  patterns::InMemoryPropertySet& properties() { return own_; }

 private:
  BackupPlanInventoryInterface& plans_;
  const patterns::PropertyReaderInterface& defaults_;
  OperationFactoryInterface& operationFactory_;
  patterns::InMemoryPropertySet own_;
};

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
