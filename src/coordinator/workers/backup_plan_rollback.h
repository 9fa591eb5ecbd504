#pragma once
// A snapshot of one backup plan and the schedules it refers to, taken before
// the console changes them, and the rollback that puts both inventories back
// when the change fails.

#include <memory>
#include <optional>
#include <string>
#include <utility>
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
                             const std::vector<std::string>& newScheduleIds);
  virtual ~BackupPlanRollbackProvider();

  // Restores the snapshot; may run again. Never throws: a failure is logged
  // and handed to the exception strategy.
  void rollback();

 private:
  BackupPlanInventoryInterface& plans_;
  ScheduleInventoryInterface& schedules_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  patterns::XLogWriterInterface& xlog_;
  using SavedSchedules = std::vector<std::pair<std::string, std::string>>;

  std::string planId_;
  // The plan file's bytes; none when there was no plan.
  std::optional<std::string> savedPlan_;
  // Id and stored bytes of each schedule the plan listed, in its order.
  SavedSchedules listedSchedules_;
  // The same for each other schedule the change names.
  SavedSchedules namedSchedules_;
  // The named schedules that had no file.
  std::vector<std::string> newSchedules_;
};

}  // namespace agent::coordinator
