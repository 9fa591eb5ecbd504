#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "messaging/job_events_interface.h"
#include "messaging/persistent_queue.h"

class agentdata__JobEvent;

namespace patterns {
class LifetimeManagerInterface;
class StorageInterface;
class SynchronizationInterface;
class ThreadpoolInterface;
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

class ConsoleCallsInterface;
class OperationManagerInterface;
class ProcessManagerInterface;

// The job events of the coordinator for the console. Every event is written
// (passwords blanked) to a persistent queue and a sender on the thread pool
// uploads the queue oldest first, one event per call: an event the console
// takes or refuses leaves the queue, a failed call is retried after
// retryMs, an item that can no longer be read is set aside. Events left
// from an earlier run are sent firstPassMs after the channel is built. The
// raising operations may be called from any thread and never wait for the
// console.
class JobEventsChannel : public agent::JobEventsInterface {
 public:
  static constexpr std::uint32_t kRetryMs = 5 * 60000;
  static constexpr std::uint32_t kFirstPassMs = 10000;

  struct Periods {
    std::uint32_t retryMs = kRetryMs;
    std::uint32_t firstPassMs = kFirstPassMs;
  };

  // newGuid gives a random upper-case GUID text, for events without an
  // operation.
  // operations and processes give an event its operation's process id and
  // job log name.
  JobEventsChannel(OperationManagerInterface& operations, ProcessManagerInterface& processes,
                   patterns::LifetimeManagerInterface& lifetime,
                   patterns::ThreadpoolInterface& threadpool, patterns::StorageInterface& storage,
                   patterns::SynchronizationInterface& callLock,
                   patterns::TraceWriterInterface& trace, patterns::XLogWriterInterface& log,
                   ConsoleCallsInterface& console, std::function<std::string()> newGuid,
                   const std::string& agentId, Periods periods);
  virtual ~JobEventsChannel() = default;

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

  // The name-based (version 5, SHA-1) identifier of an operation's event:
  // the same operation and job always give the same one.
  static std::string eventGuid(const std::string& operationId, const std::string& jobName);

 private:
  class Record;

  void enqueue(agentdata__JobEvent& event);
  void deliver();
  void scheduleDeliver(std::uint32_t delayMs);

  OperationManagerInterface& operations_;
  ProcessManagerInterface& processes_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::SynchronizationInterface& callLock_;
  patterns::TraceWriterInterface& trace_;
  patterns::XLogWriterInterface& log_;
  ConsoleCallsInterface& console_;
  std::function<std::string()> newGuid_;
  std::string agentId_;
  Periods periods_;
  tavro::PersistentQueue queue_;
};

}  // namespace agent::coordinator
