#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "coordinator/core/observed_operation.h"
#include "coordinator/core/worker_service_interface.h"
#include "patterns/dns_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/lifetime_manager.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

// An operation whose work a worker agent does: the task goes out through
// the worker service, the worker's events come back as the service's
// callback and reach this operation's observers. Thread-safe; the atomic
// state lets observers hear of one start and one completion only.
class RemoteOperation : public agent::ObservedOperation, public WorkerServiceCallbackInterface {
 public:
  // A host with a '.' is an address or a qualified name and is replaced by
  // its short name from the resolver (whose errors leave the constructor);
  // any other host is used in lower case.
  RemoteOperation(patterns::DNSInterface& resolver,
                  patterns::LifetimeManagerInterface& lifetimeManager,
                  patterns::XLogWriterInterface& log, WorkerServiceInterface& workerService,
                  const std::string& host, std::string id, agent::OperationType type,
                  const patterns::PropertyReaderInterface& properties);

  void start() override;
  void cancel(const std::string& objectName, bool terminate) override;
  agent::OperationStatus getStatus(const std::string& objectName) override;
  const std::string& getId() override { return id_; }
  agent::OperationType getType() override { return type_; }

  void operationStarted(const std::string& operationId) override;
  void operationError(const std::string& operationId, const std::string& objectName,
                      agent::OperationError error) override;
  void operationComplete(const std::string& operationId, const agent::OperationStatus& status,
                         const std::string& payload) override;
  void operationNotify(const std::string& operationId, const std::string& objectName,
                       const I18NMessage::Message& message) override;
  void operationCheckpoint(const std::string& operationId,
                           const agent::OperationStatus& status) override;

  const std::string& host() const { return host_; }

 private:
  void log(const I18NMessage::Message& message);
  void logText(const std::string& text);

  patterns::LifetimeManagerInterface& lifetimeManager_;
  patterns::XLogWriterInterface& log_;
  WorkerServiceInterface& workerService_;
  std::string host_;
  const std::string id_;
  const agent::OperationType type_;
  const patterns::InMemoryPropertySet properties_;
  std::atomic<std::int32_t> state_{agent::STARTING};
};

}  // namespace agent::coordinator
