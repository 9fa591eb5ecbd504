#pragma once
// The operation and observer interfaces; the vocabulary they speak (states,
// errors, types, platforms, the status record) is the messaging library's.

#include <memory>
#include <string>

#include "messaging/operation_status.h"

namespace agent {

class OperationObserverInterface;

// A piece of work the coordinator runs. Implementations are thread-safe;
// observers are held weakly and never kept alive by the operation.
class OperationInterface {
 public:
  // Starting an operation that has left state 0 does nothing.
  virtual void start() = 0;
  // An empty name cancels the whole operation, a name that object only.
  virtual void cancel(const std::string& objectName, bool terminate) = 0;
  virtual OperationStatus getStatus(const std::string& objectName) = 0;
  virtual const std::string& getId() = 0;
  virtual OperationType getType() = 0;
  virtual void addObserver(const std::weak_ptr<OperationObserverInterface>& observer) = 0;
  virtual void removeObserver(const std::weak_ptr<OperationObserverInterface>& observer) = 0;

 protected:
  ~OperationInterface() = default;
};

// Called on whatever thread drives the operation; must not block for long
// and may call back into the operation.
class OperationObserverInterface {
 public:
  virtual void started(OperationInterface& operation) = 0;
  virtual void notify(OperationInterface& operation, const std::string& objectName,
                      OperationError error) = 0;
  virtual void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                         const std::string& payload) = 0;
  virtual void checkpoint(OperationInterface& operation, const OperationStatus& status) = 0;

 protected:
  ~OperationObserverInterface() = default;
};

}  // namespace agent
