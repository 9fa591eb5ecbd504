#include "coordinator/core/job_monitor.h"

#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/task_record.h"
#include "patterns/property_set.h"
#include "patterns/system_clock_interface.h"

namespace agent {

JobMonitor::JobMonitor(JobEventsInterface& target, patterns::SystemClockInterface& clock,
                       TaskLookup taskLookup)
    : target_(target), clock_(clock), taskLookup_(std::move(taskLookup)) {}

void JobMonitor::RaiseStartEvent(const std::string& backupPlanId, const std::string& jobName,
                                 BackupPlatform platform, OperationType operationType,
                                 const isotime& time, const std::string& operationId,
                                 const std::string& scheduleId, int deferAfter,
                                 bool deltaProcessing, bool quickFileScan,
                                 const std::string& retention, CompressionLevel compressionLevel) {
  target_.RaiseStartEvent(backupPlanId, jobName, platform, operationType, time, operationId,
                          scheduleId, deferAfter, deltaProcessing, quickFileScan, retention,
                          compressionLevel);
}

void JobMonitor::RaiseFinishEvent(const std::string& backupPlanId, const std::string& jobName,
                                  BackupPlatform platform, OperationType operationType,
                                  const isotime& time, const std::string& operationId,
                                  OperationState finalState, std::uint32_t safesetNumber,
                                  std::uint64_t originalSize, std::uint64_t deltizedBytesProcessed,
                                  std::uint64_t compressedBytesProcessed,
                                  std::uint64_t approximateBytesDeferred, std::uint32_t errorCount,
                                  std::uint32_t warningCount) {
  target_.RaiseFinishEvent(backupPlanId, jobName, platform, operationType, time, operationId,
                           finalState, safesetNumber, originalSize, deltizedBytesProcessed,
                           compressedBytesProcessed, approximateBytesDeferred, errorCount,
                           warningCount);
}

void JobMonitor::RaiseMissedEvent(const std::string& backupPlanId, const std::string& jobName,
                                  BackupPlatform platform, OperationType operationType,
                                  const isotime& time, const isotime& scheduledTime) {
  target_.RaiseMissedEvent(backupPlanId, jobName, platform, operationType, time, scheduledTime);
}

void JobMonitor::notify(OperationInterface& operation, const std::string& objectName,
                        OperationError) {
  if (objectName.empty()) return;
  const std::string operationId = operation.getId();
  const std::shared_ptr<patterns::PropertyReaderInterface> properties = taskLookup_(operationId);
  if (!properties) return;
  const std::string backupPlanId =
      patterns::ReadString(*properties, coordinator::task_key::kBackupPlanId);
  const BackupPlatform platform = backupPlatformFromString(
      patterns::ReadString(*properties, coordinator::task_key::kBackupPlatform));
  const std::string jobName = hyperVJobName(objectName);
  // Every per-object failure reaches the console as a general failure.
  target_.RaiseFinishEvent(backupPlanId, jobName, platform, operation.getType(),
                           clock_.UniversalNow(), operationId, FAILED_GeneralFailure, 0, 0, 0, 0, 0,
                           0, 0);
}

}  // namespace agent
