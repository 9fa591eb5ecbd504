#pragma once

#include <string>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/operation_interface.h"
#include "coordinator/core/schedule_inventory.h"
#include "csl/message_ids.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

// One structured-log entry per change of a backup plan or schedule and per
// event of an operation. Keeps no state; the writer serialises its writes;
// what the writer throws goes back to the notifier.
class EventLogger : public BackupPlanInventoryObserverInterface,
                    public agent::ScheduleInventoryObserverInterface,
                    public agent::OperationObserverInterface {
 public:
  explicit EventLogger(patterns::XLogWriterInterface& writer) : writer_(writer) {}

  // Backup plan inventory.
  void onPlanSaving(const std::string& planId) { Write(msg::kBackupPlanSaving, planId); }
  void onPlanSaved(const std::string& planId) { Write(msg::kBackupPlanSaved, planId); }
  void onPlanRemoving(const std::string& planId) { Write(msg::kBackupPlanRemoving, planId); }
  void onPlanRemoved(const std::string& planId) { Write(msg::kBackupPlanRemoved, planId); }
  // The same as the inventory's observer; the plan itself is not used.
  void onPlanSaving(BackupPlanInventoryInterface&, const std::string& id,
                    const patterns::PropertyReaderInterface&) override {
    onPlanSaving(id);
  }
  void onPlanSaved(BackupPlanInventoryInterface&, const std::string& id,
                   const patterns::PropertyReaderInterface&) override {
    onPlanSaved(id);
  }
  void onPlanRemoving(BackupPlanInventoryInterface&, const std::string& id) override {
    onPlanRemoving(id);
  }
  void onPlanRemoved(BackupPlanInventoryInterface&, const std::string& id) override {
    onPlanRemoved(id);
  }
  // Schedule inventory; the schedule itself is not used.
  void onScheduleSaving(agent::ScheduleInventoryInterface&, const std::string& id,
                        const agent::TaskSchedule&) override {
    Write(msg::kScheduleSaving, id);
  }
  void onScheduleSaved(agent::ScheduleInventoryInterface&, const std::string& id,
                       const agent::TaskSchedule&) override {
    Write(msg::kScheduleSaved, id);
  }
  void onScheduleRemoving(agent::ScheduleInventoryInterface&, const std::string& id) override {
    Write(msg::kScheduleRemoving, id);
  }
  void onScheduleRemoved(agent::ScheduleInventoryInterface&, const std::string& id) override {
    Write(msg::kScheduleRemoved, id);
  }

  void started(agent::OperationInterface& operation) override;
  void notify(agent::OperationInterface& operation, const std::string& objectName,
              agent::OperationError error) override;
  void completed(agent::OperationInterface& operation, const agent::OperationStatus& finalStatus,
                 const std::string& payload) override;
  void checkpoint(agent::OperationInterface& operation,
                  const agent::OperationStatus& status) override;

 private:
  void Write(int number, const std::string& parameter);
  patterns::XLogWriterInterface& writer_;
};

}  // namespace agent::coordinator
