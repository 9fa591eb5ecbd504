#pragma once

#include <cstdint>
#include <string>

#include "coordinator/core/operation_interface.h"
#include "csl/v_date_time.h"

namespace agent {

enum class CompressionLevel : std::int32_t {
  Standard = 0,
  Default = 1,
  Normal = 2,
  None = 3,
  Minimum = 4,
  Better = 5,
  Maximum = 6,
  Faster = 7,
  Smaller = 8,
};

// Receives the start, finish and missed events of jobs.
class JobEventsInterface {
 public:
  virtual void RaiseStartEvent(const std::string& backupPlanId, const std::string& jobName, BackupPlatform platform,
                               OperationType operationType, const isotime& time, const std::string& operationId,
                               const std::string& scheduleId, int deferAfter, bool deltaProcessing,
                               bool quickFileScan, const std::string& retention,
                               CompressionLevel compressionLevel) = 0;
  virtual void RaiseFinishEvent(const std::string& backupPlanId, const std::string& jobName, BackupPlatform platform,
                                OperationType operationType, const isotime& time, const std::string& operationId,
                                OperationState finalState, std::uint32_t safesetNumber, std::uint64_t originalSize,
                                std::uint64_t deltizedBytesProcessed, std::uint64_t compressedBytesProcessed,
                                std::uint64_t approximateBytesDeferred, std::uint32_t errorCount,
                                std::uint32_t warningCount) = 0;
  virtual void RaiseMissedEvent(const std::string& backupPlanId, const std::string& jobName, BackupPlatform platform,
                                OperationType operationType, const isotime& time, const isotime& scheduledTime) = 0;

 protected:
  ~JobEventsInterface() = default;
};

}  // namespace agent
