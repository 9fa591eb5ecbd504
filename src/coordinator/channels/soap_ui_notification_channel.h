#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coordinator/channels/environment_updater.h"
#include "coordinator/core/console_notifier_interface.h"
#include "messaging/persistent_queue.h"
#include "patterns/async_semaphore.h"

class agentdata__JobStatus;

namespace patterns {
class ExceptionStrategyInterface;
class LifetimeManagerInterface;
class StorageInterface;
class SynchronizationInterface;
class ThreadpoolInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

class BackupPlanInventoryInterface;
class ConsoleCallsInterface;
class LegacyAgentInterface;
class OperationManagerInterface;
class SoapEnvironmentNotificationInterface;

// What this agent offers, by feature code (ordered), with the option texts
// of each; the time zone is read afresh on every call.
std::map<std::int32_t, std::vector<std::string>> featureOptionsTable();

// Tells the console that the coordinator is alive (a heartbeat every
// heartbeat interval, with the start-up conversation each time the console
// becomes reachable) and how its backups are doing. A job status is sent at
// once; one whose call fails is kept in a persistent queue and resent, in
// order, every resendMs and whenever the console becomes reachable again.
// While statuses wait in the queue a new one joins them instead of
// overtaking them, and one resend pass runs at a time. Without a configured
// console no heartbeat runs. Thread-safe.
class SoapUINotificationChannel : public ConsoleNotifierInterface,
                                  public SystemInfoUploadInterface {
 public:
  static constexpr std::uint32_t kResendMs = 300000;
  static constexpr std::uint32_t kApiRetryMs = 3000;
  static constexpr int kApiRetries = 10;

  struct Periods {
    std::uint32_t resendMs = kResendMs;
    std::uint32_t apiRetryMs = kApiRetryMs;
  };

  // The API versions resolved with the console are the agent information's
  // maximum ones, in code order; the console's answers become the agent's
  // current versions. Lock order: the queue lock and the console call lock
  // are never held together.
  SoapUINotificationChannel(patterns::ThreadpoolInterface& threadpool,
                            patterns::LifetimeManagerInterface& lifetime,
                            patterns::StorageInterface& jobStatusStorage,
                            patterns::ExceptionStrategyInterface& strategy,
                            patterns::XLogWriterInterface& log, LegacyAgentInterface& agent,
                            BackupPlanInventoryInterface& plans,
                            OperationManagerInterface& operations, ConsoleCallsInterface& console,
                            patterns::SynchronizationInterface& callLock,
                            SoapEnvironmentNotificationInterface& environment,
                            std::uint32_t heartbeatMs, Periods periods);
  virtual ~SoapUINotificationChannel() = default;

  void onOperationStarted(const std::string&) override {}
  void onOperationNotify(const std::string&, const std::string&, agent::OperationError) override {}
  void updateJobStatus(const std::string& operationId,
                       const agent::OperationStatus& status) override;
  void onOperationCheckpoint(const std::string&, const agent::OperationStatus&) override {}

  // Sends the system information again on the channel's own thread, when
  // connected; the caller never waits on the console.
  void uploadSystemInfo() override;

  bool connected();

 private:
  void heartbeat();
  void onConnected();
  void resolveAPIVersions(int retries);
  void setOnlineStatus(bool online);
  void sendSystemInfo();
  void uploadFeatureList();
  void sendJobStatus(std::shared_ptr<agentdata__JobStatus> status);
  void resendJobStatus();
  void resendPass();
  void post(std::function<void()> task);
  void schedule(void (SoapUINotificationChannel::*member)(), std::uint32_t delayMs);
  void setConnected(bool value);
  void logLine(const std::string& line, int severity);

  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::ExceptionStrategyInterface& strategy_;
  patterns::XLogWriterInterface& log_;
  LegacyAgentInterface& agent_;
  BackupPlanInventoryInterface& plans_;
  OperationManagerInterface& operations_;
  ConsoleCallsInterface& console_;
  patterns::SynchronizationInterface& callLock_;
  SoapEnvironmentNotificationInterface& environment_;
  std::uint32_t heartbeatMs_;
  Periods periods_;
  patterns::AsyncSemaphore tasks_;
  std::mutex queueLock_;  // the queue's front-send-pop steps, connected_, passRunning_
  tavro::PersistentQueue queue_;
  bool connected_ = false;
  bool passRunning_ = false;
};

}  // namespace agent::coordinator
