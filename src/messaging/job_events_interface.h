#pragma once

#include <cstdint>
#include <string>

#include "csl/v_date_time.h"
#include "messaging/operation_status.h"
#include "messaging/tavro_export.h"

namespace agent {

// Receives the start, finish and missed events of jobs. Implementations say
// from which threads they may be called.
class TAVRO_API JobEventsInterface {
 public:
  virtual void RaiseStartEvent(const std::string& backupPlanId, const std::string& jobName,
                               BackupPlatform platform, OperationType operationType,
                               const isotime& time, const std::string& operationId,
                               const std::string& scheduleId, int deferAfter, bool deltaProcessing,
                               bool quickFileScan, const std::string& retention,
                               CompressionLevel compressionLevel) = 0;
  virtual void RaiseFinishEvent(const std::string& backupPlanId, const std::string& jobName,
                                BackupPlatform platform, OperationType operationType,
                                const isotime& time, const std::string& operationId,
                                OperationState finalState, std::uint32_t safesetNumber,
                                std::uint64_t originalSize, std::uint64_t deltizedBytesProcessed,
                                std::uint64_t compressedBytesProcessed,
                                std::uint64_t approximateBytesDeferred, std::uint32_t errorCount,
                                std::uint32_t warningCount) = 0;
  virtual void RaiseMissedEvent(const std::string& backupPlanId, const std::string& jobName,
                                BackupPlatform platform, OperationType operationType,
                                const isotime& time, const isotime& scheduledTime) = 0;

 protected:
  ~JobEventsInterface() = default;
};

}  // namespace agent
