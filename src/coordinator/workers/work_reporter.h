#pragma once
// Passes every operation's events on to the console notifier, named by the
// operation's id, and keeps the running operations so that the console can
// read an operation's status or cancel it by id.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "coordinator/core/operation_interface.h"

namespace agent::coordinator {

class ConsoleNotifierInterface;
class OperationManagerInterface;

// Thread-safe. Errors of the operation reach the caller.
class WorkReporterInterface {
 public:
  // Empty when no running operation has the id.
  virtual agent::OperationStatus GetStatus(const std::string& operationId,
                                           const std::string& objectName) = 0;
  // The first running operation, in id order, that knows the object; empty
  // when none does or the object name is empty.
  virtual std::string FindOperationId(const std::string& objectName) = 0;
  // Nothing for an id that no running operation has.
  virtual void Cancel(const std::string& operationId, const std::string& objectName) = 0;

 protected:
  ~WorkReporterInterface() = default;
};

class WorkReporter : public WorkReporterInterface, public agent::OperationObserverInterface {
 public:
  // The operation manager finds the shared operation behind a started one,
  // which the reporter holds weakly. Both references outlive the reporter.
  WorkReporter(ConsoleNotifierInterface& notifier, OperationManagerInterface& operations);
  virtual ~WorkReporter() = default;

  agent::OperationStatus GetStatus(const std::string& operationId,
                                   const std::string& objectName) override;
  std::string FindOperationId(const std::string& objectName) override;
  void Cancel(const std::string& operationId, const std::string& objectName) override;

  void started(agent::OperationInterface& operation) override;
  void notify(agent::OperationInterface& operation, const std::string& objectName,
              agent::OperationError error) override;
  void completed(agent::OperationInterface& operation, const agent::OperationStatus& finalStatus,
                 const std::string& payload) override;
  void checkpoint(agent::OperationInterface& operation,
                  const agent::OperationStatus& status) override;

 private:
  // Ordered by plain byte comparison of the ids.
  using RunningOperations = std::map<std::string, std::weak_ptr<agent::OperationInterface>>;

  // The living operation of the id; an entry whose operation is gone is
  // erased.
  std::shared_ptr<agent::OperationInterface> LockedOperation(const std::string& operationId);

  ConsoleNotifierInterface& notifier_;
  OperationManagerInterface& operations_;
  // Guards running_; held while an operation's status is read or it is
  // cancelled, never while the notifier is called. Recursive because a
  // cancel can complete the operation on the caller's thread, and its
  // completed comes back here under the lock.
  std::recursive_mutex mutex_;
  RunningOperations running_;
};

}  // namespace agent::coordinator
