#pragma once

#include <functional>
#include <memory>
#include <string>

#include "coordinator/core/operation_interface.h"
#include "messaging/job_events_interface.h"

namespace patterns {
class PropertyReaderInterface;
class SystemClockInterface;
}  // namespace patterns

namespace agent {

// Passes job events on to their target and turns each per-object failure
// notification of an observed operation into a finish event of that
// machine's job (FAILED_GeneralFailure, all counters zero). No state of its
// own: safe from several threads when its three references are.
class JobMonitor : public OperationObserverInterface, public JobEventsInterface {
 public:
  // The task properties of a running operation by its identifier; empty when
  // no running operation has it.
  using TaskLookup =
      std::function<std::shared_ptr<patterns::PropertyReaderInterface>(const std::string&)>;

  JobMonitor(JobEventsInterface& target, patterns::SystemClockInterface& clock,
             TaskLookup taskLookup);
  virtual ~JobMonitor() = default;

  void RaiseStartEvent(const std::string& backupPlanId, const std::string& jobName,
                       BackupPlatform platform, OperationType operationType, const isotime& time,
                       const std::string& operationId, const std::string& scheduleId,
                       int deferAfter, bool deltaProcessing, bool quickFileScan,
                       const std::string& retention, CompressionLevel compressionLevel) override;
  void RaiseFinishEvent(const std::string& backupPlanId, const std::string& jobName,
                        BackupPlatform platform, OperationType operationType, const isotime& time,
                        const std::string& operationId, OperationState finalState,
                        std::uint32_t safesetNumber, std::uint64_t originalSize,
                        std::uint64_t deltizedBytesProcessed,
                        std::uint64_t compressedBytesProcessed,
                        std::uint64_t approximateBytesDeferred, std::uint32_t errorCount,
                        std::uint32_t warningCount) override;
  void RaiseMissedEvent(const std::string& backupPlanId, const std::string& jobName,
                        BackupPlatform platform, OperationType operationType, const isotime& time,
                        const isotime& scheduledTime) override;

  void started(OperationInterface&) override {}
  // Throws when the task lacks a property, names no known platform or the
  // object name is no UUID; the event is then not raised.
  void notify(OperationInterface& operation, const std::string& objectName,
              OperationError error) override;
  void completed(OperationInterface&, const OperationStatus&, const std::string&) override {}
  void checkpoint(OperationInterface&, const OperationStatus&) override {}

 private:
  JobEventsInterface& target_;
  patterns::SystemClockInterface& clock_;
  const TaskLookup taskLookup_;
};

}  // namespace agent
