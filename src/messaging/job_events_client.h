#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "messaging/broker_interface.h"
#include "messaging/job_events_interface.h"
#include "messaging/persistent_queue.h"
#include "messaging/tavro_export.h"

namespace patterns {
class LifetimeManagerInterface;
class StorageInterface;
class ThreadpoolInterface;
class TraceWriterInterface;
}  // namespace patterns

namespace tavro {

// Sends job events to the "JobEventsService" of the broker client
// `destination`: each event is kept in a persistent queue in `storage` until
// it is acknowledged, delivered one at a time in the order raised, and
// retried every retryMilliseconds while delivery fails (each failure
// traced). Events left from an earlier run are sent once the client is
// built. The raising operations may be called from any thread; every
// reference must outlive the client.
class TAVRO_API JobEventsClient : public agent::JobEventsInterface {
 public:
  static constexpr std::uint32_t kRetryMilliseconds = 5000;

  JobEventsClient(BrokerInterface& broker, const std::string& destination,
                  patterns::StorageInterface& storage, patterns::LifetimeManagerInterface& lifetime,
                  patterns::ThreadpoolInterface& threadpool, patterns::TraceWriterInterface& trace,
                  std::uint32_t retryMilliseconds = kRetryMilliseconds);
  virtual ~JobEventsClient() = default;

  void RaiseStartEvent(const std::string& backupPlanId, const std::string& jobName,
                       agent::BackupPlatform platform, agent::OperationType operationType,
                       const isotime& time, const std::string& operationId,
                       const std::string& scheduleId, int deferAfter, bool deltaProcessing,
                       bool quickFileScan, const std::string& retention,
                       agent::CompressionLevel compressionLevel) override;
  void RaiseFinishEvent(const std::string& backupPlanId, const std::string& jobName,
                        agent::BackupPlatform platform, agent::OperationType operationType,
                        const isotime& time, const std::string& operationId,
                        agent::OperationState finalState, std::uint32_t safesetNumber,
                        std::uint64_t originalSize, std::uint64_t deltizedBytesProcessed,
                        std::uint64_t compressedBytesProcessed,
                        std::uint64_t approximateBytesDeferred, std::uint32_t errorCount,
                        std::uint32_t warningCount) override;
  void RaiseMissedEvent(const std::string& backupPlanId, const std::string& jobName,
                        agent::BackupPlatform platform, agent::OperationType operationType,
                        const isotime& time, const isotime& scheduledTime) override;

 private:
  class MessageCallback;

  void EnqueueEvent(const std::string& encoded);
  void SendEvents();
  void Acknowledged();
  void Failed(const VI18NError& error);
  void ScheduleRetry(const std::string& reason);

  BrokerInterface& broker_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::TraceWriterInterface& trace_;
  PersistentQueue queue_;
  // Recursive: a broker may complete a request inside RequestAsync.
  std::recursive_mutex sendMutex_;
  std::string destination_;
  std::uint32_t retryMilliseconds_;
};

// Publishes "JobEventsService" on a broker connection and hands each event
// to `receiver`, which must accept calls from several broker threads.
class TAVRO_API JobEventsService : public MessageHandlerInterface {
 public:
  JobEventsService(BrokerInterface& broker, patterns::LifetimeManagerInterface& lifetime,
                   agent::JobEventsInterface& receiver);
  JobEventsService(const JobEventsService& other) = default;
  virtual ~JobEventsService() = default;

  // Throws std::logic_error for a payload that is no job event.
  std::shared_ptr<MessageInterface> OnRequest(const std::string& sender, const void* data,
                                              std::size_t size) override;
  void OnNotify(const std::string& sender, const void* data, std::size_t size) override;

 private:
  BrokerInterface& broker_;
  agent::JobEventsInterface& receiver_;
};

}  // namespace tavro
