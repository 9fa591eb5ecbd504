#include "coordinator/workers/backup_plan_rollback.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <optional>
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
    std::string planId, std::vector<std::string> newScheduleIds)
    : plans_(plans),
      schedules_(schedules),
      exceptionStrategy_(exceptionStrategy),
      xlog_(xlog),
      planId_(std::move(planId)),
      newScheduleIds_(std::move(newScheduleIds)) {
  savedPlan_ = plans_.get(planId_);
  std::list<std::string> scheduleIds;
  if (savedPlan_) patterns::TryReadStringList(*savedPlan_, "SCHEDULES", scheduleIds);
  // The change may write over a named schedule that no plan lists; it is
  // put back as it was, byte for byte, as the plan's own are. An id that
  // is no file name names no file: the change refuses it itself.
  std::copy_if(newScheduleIds_.begin(), newScheduleIds_.end(), std::back_inserter(scheduleIds),
               isPlainName);
  for (const std::string& id : scheduleIds) {
    if (savedSchedules_.count(id) != 0) continue;
    if (std::optional<std::string> bytes = schedules_.storedBytes(id))
      savedSchedules_.emplace(id, std::move(*bytes));
  }
}

BackupPlanRollbackProvider::~BackupPlanRollbackProvider() = default;

void BackupPlanRollbackProvider::rollback() {
  try {
    patterns::WriteJobLogText(
        xlog_, 2, "Error saving backup plan. Rolling back backup plan and scheduler changes");
    for (const std::string& id : newScheduleIds_) schedules_.remove(id);
    if (savedPlan_) {
      plans_.save(planId_, *savedPlan_);
    } else {
      plans_.remove(planId_);
    }
    for (const auto& [id, bytes] : savedSchedules_) schedules_.restoreBytes(id, bytes);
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
