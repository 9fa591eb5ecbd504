#pragma once
// What the coordinator tells the management console about its operations.
// Declared here, below the management channels that implement it, so that
// the workers' side can report without depending on the channels.

#include <string>

#include "messaging/operation_status.h"

namespace agent::coordinator {

// Called on whatever thread an operation reports from; implementations are
// thread-safe and do not call back into the operation.
class ConsoleNotifierInterface {
 public:
  virtual void onOperationStarted(const std::string& operationId) = 0;
  virtual void onOperationNotify(const std::string& operationId, const std::string& objectName,
                                 agent::OperationError error) = 0;
  // Queues the operation's job status for the console.
  virtual void updateJobStatus(const std::string& operationId,
                               const agent::OperationStatus& finalStatus) = 0;
  virtual void onOperationCheckpoint(const std::string& operationId,
                                     const agent::OperationStatus& status) = 0;

 protected:
  ~ConsoleNotifierInterface() = default;
};

}  // namespace agent::coordinator
