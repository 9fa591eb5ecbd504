#pragma once
// A snapshot of one backup plan and the schedules it refers to, taken before
// the console changes them, and the rollback that puts both inventories back
// when the change fails.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "patterns/property_set.h"

class agentdata__ScheduleEntry;

namespace patterns {
class ExceptionStrategyInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent {
class ScheduleInventoryInterface;
struct TaskSchedule;
}  // namespace agent

namespace agent::coordinator {

class BackupPlanInventoryInterface;

class BackupPlanRollbackProvider {
 public:
  // Takes the snapshot; what the inventories raise while reading propagates.
  // None of the collaborators is owned.
  BackupPlanRollbackProvider(BackupPlanInventoryInterface& plans,
                             ScheduleInventoryInterface& schedules,
                             patterns::ExceptionStrategyInterface& exceptionStrategy,
                             patterns::XLogWriterInterface& xlog, std::string planId,
                             const std::vector<agentdata__ScheduleEntry>& newSchedules);
  BackupPlanRollbackProvider(BackupPlanInventoryInterface& plans,
                             ScheduleInventoryInterface& schedules,
                             patterns::ExceptionStrategyInterface& exceptionStrategy,
                             patterns::XLogWriterInterface& xlog, std::string planId,
                             std::vector<std::string> newScheduleIds);
  virtual ~BackupPlanRollbackProvider();

  // Restores the snapshot; may run again. Never throws: a failure is logged
  // and handed to the exception strategy.
  void rollback();

 private:
  BackupPlanInventoryInterface& plans_;
  ScheduleInventoryInterface& schedules_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  patterns::XLogWriterInterface& xlog_;
  std::string planId_;
  std::vector<std::string> newScheduleIds_;
  // The plan file's bytes; none when there was no plan.
  std::optional<std::string> savedPlan_;
  // The stored bytes of each schedule the plan listed or the change names.
  std::unordered_map<std::string, std::string> savedSchedules_;
};

}  // namespace agent::coordinator
