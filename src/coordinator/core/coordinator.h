#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "coordinator/core/legacy_agent_interface.h"
#include "patterns/component_interface.h"
#include "patterns/trace_writer_interface.h"

namespace agent::coordinator {

// The component the service runs: Start brings up the older agent, the
// recovery manager and the scheduler, blocks until Stop, then takes them
// down in reverse order and waits for the older agent's threads and its
// console calls to end. A failed start stops the older agent and waits for
// them too before the failure leaves.
// running, when given, is called once everything has started and before the
// wait, so that the host can say that the service is ready.
class Coordinator : public patterns::ComponentInterface {
 public:
  // The older agent's threads end moments after StopAgent; looking again only
  // after a whole second held every stop for that second.
  static constexpr std::chrono::milliseconds kThreadPollInterval{10};

  Coordinator(LegacyAgentInterface& legacyAgent, patterns::ComponentInterface& scheduler,
              patterns::ComponentInterface& recoveryManager, patterns::TraceWriterInterface& trace,
              std::chrono::milliseconds threadPollInterval = kThreadPollInterval,
              std::function<void()> running = {});

  // Runs until Stop; called once, on the service's main thread.
  void Start() override;
  // Signals the stop event and ends every wait on a vault (`requestVaultStop`)
  // or a mail server (`mail::requestMailStop`); safe from any thread, never
  // blocks for long.
  // A stop before Start reaches its wait is kept.
  void Stop() override;

 private:
  void WaitForStopEvent();
  // Stops the older agent and waits for its threads, then for the console
  // connections' serving threads.
  void StopAgentAndWait();

  LegacyAgentInterface& legacyAgent_;
  patterns::ComponentInterface& scheduler_;
  patterns::ComponentInterface& recoveryManager_;
  patterns::TraceWriterInterface& trace_;
  const std::chrono::milliseconds threadPollInterval_;
  const std::function<void()> running_;

  // Auto-reset stop event: one wait consumes one signal.
  std::mutex stopMutex_;
  std::condition_variable stopCondition_;
  bool stopSignalled_ = false;
};

}  // namespace agent::coordinator
