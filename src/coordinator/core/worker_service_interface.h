#pragma once
// The coordinator's channel to the worker agents, as its users see it.

#include <memory>
#include <string>
#include <vector>

#include "messaging/operation_status.h"

namespace I18NMessage {
class Message;
}

namespace patterns {
class PropertyReaderInterface;
}

namespace agent::coordinator {

// The receiver of one remote operation's events. The worker service calls
// the operations of one operation one at a time, in the order received;
// its failure paths may call operationNotify and operationComplete from
// another thread.
class WorkerServiceCallbackInterface {
 public:
  virtual void operationStarted(const std::string& operationId) = 0;
  virtual void operationError(const std::string& operationId, const std::string& objectName,
                              agent::OperationError error) = 0;
  virtual void operationComplete(const std::string& operationId,
                                 const agent::OperationStatus& status,
                                 const std::string& payload) = 0;
  virtual void operationNotify(const std::string& operationId, const std::string& objectName,
                               const I18NMessage::Message& message) = 0;
  virtual void operationCheckpoint(const std::string& operationId,
                                   const agent::OperationStatus& status) = 0;

 protected:
  ~WorkerServiceCallbackInterface() = default;
};

class WorkerServiceInterface;

class WorkerServiceObserverInterface {
 public:
  // A broker client published "BackupAndRestore".
  virtual void onWorkerAvailable(WorkerServiceInterface& workerService,
                                 const std::string& clientId) = 0;

 protected:
  ~WorkerServiceObserverInterface() = default;
};

// Thread-safe. Callbacks and observers are held weakly.
class WorkerServiceInterface {
 public:
  // Registers the operation and sends the task to the worker in the
  // background; a start that fails there completes the operation through
  // the callback.
  virtual void startBackup(const std::string& host, const std::string& operationId,
                           const patterns::PropertyReaderInterface& task,
                           const std::weak_ptr<WorkerServiceCallbackInterface>& callback) = 0;
  virtual void startRestore(const std::string& host, const std::string& operationId,
                            const patterns::PropertyReaderInterface& task,
                            const std::weak_ptr<WorkerServiceCallbackInterface>& callback) = 0;
  // Throws agent::OperationException (code 11) on any failure.
  virtual void cancel(const std::string& operationId, const std::string& objectName,
                      bool terminate) = 0;
  virtual agent::OperationStatus getStatus(const std::string& operationId,
                                           const std::string& objectName) = 0;
  virtual void releaseSnapshot(const std::string& host, const std::string& snapshotData) = 0;
  virtual void restartHost(const std::string& host) = 0;
  // Round robin over the online workers (among the candidates, when any).
  virtual std::string chooseWorker(const std::vector<std::string>& candidates) = 0;
  virtual void addObserver(const std::weak_ptr<WorkerServiceObserverInterface>& observer) = 0;
  virtual void removeObserver(const std::weak_ptr<WorkerServiceObserverInterface>& observer) = 0;
  virtual void cleanupVirtualMachine(const std::string& host, const std::string& virtualMachineName,
                                     const std::string& morefId, const std::string& uuid,
                                     const patterns::PropertyReaderInterface& options) = 0;
  // Empty when the broker knows no such client.
  virtual std::string getHostSystemId(const std::string& host) = 0;

 protected:
  ~WorkerServiceInterface() = default;
};

}  // namespace agent::coordinator
