#include "coordinator/workers/backup_plan_rollback.h"

#include <list>
#include <optional>
#include <set>
#include <utility>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/plain_name.h"
#include "coordinator/core/schedule_inventory.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/job_log_text.h"
#include "patterns/xlog_writer_interface.h"
#include "soapStub.h"

namespace agent::coordinator {

namespace plan_rollback {

std::vector<std::string> identifiers(const std::vector<agentdata__ScheduleEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const agentdata__ScheduleEntry& entry : entries) ids.push_back(entry.identifier);
  return ids;
}

}  // namespace plan_rollback

BackupPlanRollbackProvider::BackupPlanRollbackProvider(
    BackupPlanInventoryInterface& plans, ScheduleInventoryInterface& schedules,
    patterns::ExceptionStrategyInterface& exceptionStrategy, patterns::XLogWriterInterface& xlog,
    std::string planId, const std::vector<agentdata__ScheduleEntry>& newSchedules)
    : BackupPlanRollbackProvider(plans, schedules, exceptionStrategy, xlog, std::move(planId),
                                 plan_rollback::identifiers(newSchedules)) {}

BackupPlanRollbackProvider::BackupPlanRollbackProvider(
    BackupPlanInventoryInterface& plans, ScheduleInventoryInterface& schedules,
    patterns::ExceptionStrategyInterface& exceptionStrategy, patterns::XLogWriterInterface& xlog,
    std::string planId, const std::vector<std::string>& newScheduleIds)
    : plans_(plans),
      schedules_(schedules),
      exceptionStrategy_(exceptionStrategy),
      xlog_(xlog),
      planId_(std::move(planId)) {
  std::list<std::string> listed;
  if (const patterns::PropertySetPtr plan = plans_.get(planId_)) {
    patterns::TryReadStringList(*plan, "SCHEDULES", listed);
    savedPlan_ = plans_.storedBytes(planId_);
  }
  std::set<std::string> kept;
  for (const std::string& id : listed) {
    if (kept.count(id) != 0) continue;
    if (std::optional<std::string> bytes = schedules_.storedBytes(id)) {
      listedSchedules_.emplace_back(id, std::move(*bytes));
      kept.insert(id);
    }
  }
  // The change may write over a named schedule that no plan lists; it is
  // put back as it was, byte for byte, as the plan's own are. An id that
  // is no file name names no file: the change refuses it itself.
  std::set<std::string> named;
  for (const std::string& id : newScheduleIds) {
    if (!isPlainName(id) || kept.count(id) != 0 || !named.insert(id).second) continue;
    if (std::optional<std::string> bytes = schedules_.storedBytes(id)) {
      namedSchedules_.emplace_back(id, std::move(*bytes));
    } else {
      newSchedules_.push_back(id);
    }
  }
}

BackupPlanRollbackProvider::~BackupPlanRollbackProvider() = default;

void BackupPlanRollbackProvider::rollback() {
  try {
    patterns::WriteJobLogText(
        xlog_, 2, "Error saving backup plan. Rolling back backup plan and scheduler changes");
    // The save's own order mirrored, so that a process ended at any step
    // leaves no plan listing a schedule that is gone or another plan's:
    // the old plan's schedules are back before the plan lists them again,
    // and a named schedule goes back to another group, or is removed, only
    // once this plan no longer lists it.
    for (const auto& [id, bytes] : listedSchedules_) schedules_.restoreBytes(id, bytes);
    if (savedPlan_) {
      plans_.restoreBytes(planId_, *savedPlan_);
    } else {
      plans_.remove(planId_);
    }
    for (const auto& [id, bytes] : namedSchedules_) schedules_.restoreBytes(id, bytes);
    for (const std::string& id : newSchedules_) schedules_.remove(id);
    patterns::WriteJobLogText(xlog_, 2, "Rollback of backup plan and schedule changes complete.");
  } catch (...) {
    try {
      patterns::WriteJobLogText(xlog_, 3,
                                "Rollback of backup plan and schedule changes failed with error:");
      exceptionStrategy_.HandleException(std::current_exception(), 0);
    } catch (...) {
      // The caller is already handling the failed save; nothing may escape.
    }
  }
}

}  // namespace agent::coordinator
