#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/core/worker_service_interface.h"
#include "csl/v_date_time.h"
#include "messaging/broker_interface.h"
#include "messaging/broker_service_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/observer_list.h"
#include "patterns/system_clock_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"

namespace patterns {
class AsyncSemaphore;
}

namespace tavro {
struct OperationMessage;
class ProtobufSerializer;
}  // namespace tavro

namespace agent::coordinator {

// The waits and periods of the worker service; tests shorten them.
struct WorkerServiceTimings {
  int startAcknowledgeSeconds = 120;
  int replySeconds = 15;
  std::uint32_t pollIntervalMs = 5000;
};

// Sends work to the worker agents over the broker and routes their events
// on "BackupAndRestoreEvents" to the operations' callbacks. Thread-safe.
//
// Lock order: the service lock is taken alone; no callback, observer, send
// or wait happens under it.
class WorkerService : public WorkerServiceInterface,
                      public tavro::MessageHandlerInterface,
                      public tavro::BrokerServiceObserverInterface {
 public:
  static constexpr std::int32_t kDefaultOfflineMinutes = 30;

  // Publishes the events service, observes the broker service and arms the
  // host poll once the container owns the service. An offline time-out of
  // 0 or below means the default.
  WorkerService(patterns::ThreadpoolInterface& threadpool,
                patterns::LifetimeManagerInterface& lifetimeManager,
                patterns::TraceWriterInterface& trace, tavro::BrokerInterface& broker,
                tavro::BrokerServiceInterface& brokerService,
                BrokerClientMonitorInterface& workerInventory,
                patterns::SystemClockInterface& clock, std::int32_t offlineTimeoutMinutes,
                WorkerServiceTimings timings = {});
  ~WorkerService();

  void startBackup(const std::string& host, const std::string& operationId,
                   const patterns::PropertyReaderInterface& task,
                   const std::weak_ptr<WorkerServiceCallbackInterface>& callback) override;
  void startRestore(const std::string& host, const std::string& operationId,
                    const patterns::PropertyReaderInterface& task,
                    const std::weak_ptr<WorkerServiceCallbackInterface>& callback) override;
  void cancel(const std::string& operationId, const std::string& objectName,
              bool terminate) override;
  agent::OperationStatus getStatus(const std::string& operationId,
                                   const std::string& objectName) override;
  void releaseSnapshot(const std::string& host, const std::string& snapshotData) override;
  void restartHost(const std::string& host) override;
  std::string chooseWorker(const std::vector<std::string>& candidates) override;
  void addObserver(const std::weak_ptr<WorkerServiceObserverInterface>& observer) override;
  void removeObserver(const std::weak_ptr<WorkerServiceObserverInterface>& observer) override;
  void cleanupVirtualMachine(const std::string& host, const std::string& virtualMachineName,
                             const std::string& morefId, const std::string& uuid,
                             const patterns::PropertyReaderInterface& options) override;
  std::string getHostSystemId(const std::string& host) override;

  // "BackupAndRestoreEvents": one worker request at a time.
  std::shared_ptr<tavro::MessageInterface> OnRequest(const std::string& sender, const void* data,
                                                     std::size_t size) override;
  void OnNotify(const std::string&, const void*, std::size_t) override {}

  void OnClientConnected(tavro::BrokerServiceInterface&, const std::string&,
                         const std::string&) override {}
  void OnClientDisconnected(tavro::BrokerServiceInterface&, const std::string&,
                            const std::string&) override {}
  void OnServicePublished(tavro::BrokerServiceInterface& service, const std::string& clientId,
                          const std::string& serviceName) override;

  // Scheduled on the thread pool; public for the asynchronous calls.
  void sendRemoteRequest(const std::string& host, const std::string& operationId,
                         const std::shared_ptr<tavro::OperationMessage>& message);
  void pollHosts();
  void handleStarted(const std::string& operationId);
  void handleNotify(const std::string& operationId, const std::string& objectName,
                    const I18NMessage::Message& message);
  void handleError(const std::string& operationId, const std::string& objectName,
                   agent::OperationError error);
  void handleCheckpoint(const std::string& operationId, const agent::OperationStatus& status);
  void handleComplete(const std::string& operationId, const agent::OperationStatus& status,
                      const std::string& payload);

 private:
  struct OperationEntry {
    std::string host;
    std::weak_ptr<WorkerServiceCallbackInterface> callback;
    std::shared_ptr<patterns::AsyncSemaphore> serializer;
    std::uint32_t nextMessageNumber = 0;
  };
  struct HostState {
    isotime offlineSince{};
    bool online = false;
  };

  void initialize();
  void startOperation(agent::OperationType type, const std::string& host,
                      const std::string& operationId, const patterns::PropertyReaderInterface& task,
                      const std::weak_ptr<WorkerServiceCallbackInterface>& callback);
  std::shared_ptr<tavro::MessageInterface> sendToOperationHost(
      const tavro::OperationMessage& message, const std::string& operationId, bool wait);
  void notifyHost(const std::string& host, const tavro::OperationMessage& message);
  std::string toJson(const patterns::PropertyReaderInterface& properties, const std::string& what);
  // Null for kinds without a delivery call.
  std::shared_ptr<patterns::AsyncCallbackInterface> createMessageCallback(
      const std::string& sender, const tavro::OperationMessage& message);
  std::shared_ptr<WorkerServiceCallbackInterface> findCallback(const std::string& operationId);
  void checkOfflineHosts();
  void schedulePoll();
  // Whether the sender runs the operation; traces the refusal.
  bool fromOperationHost(const std::string& sender, const std::string& operationId,
                         const OperationEntry& entry);

  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetimeManager_;
  patterns::TraceWriterInterface& trace_;
  tavro::BrokerInterface& broker_;
  tavro::BrokerServiceInterface& brokerService_;
  BrokerClientMonitorInterface& workerInventory_;
  patterns::SystemClockInterface& clock_;
  const std::int32_t offlineTimeoutMinutes_;
  const WorkerServiceTimings timings_;
  std::unique_ptr<tavro::ProtobufSerializer> protobuf_;

  std::mutex lock_;
  std::unordered_map<std::string, OperationEntry> operations_;
  // Keyed by the lower-case host name.
  std::unordered_map<std::string, HostState> hosts_;
  std::uint64_t roundRobin_ = 0;

  patterns::ObserverList<WorkerServiceObserverInterface> observers_;
};

}  // namespace agent::coordinator
