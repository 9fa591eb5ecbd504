#include "coordinator/core/coordinator.h"

#include <thread>
#include <utility>

#include "jobsupport/mail_stop.h"
#include "vault/reconnect_hook.h"

namespace agent::coordinator {

Coordinator::Coordinator(LegacyAgentInterface& legacyAgent, patterns::ComponentInterface& scheduler,
                         patterns::ComponentInterface& recoveryManager,
                         patterns::TraceWriterInterface& trace,
                         std::chrono::milliseconds threadPollInterval,
                         std::function<void()> running)
    : legacyAgent_(legacyAgent),
      scheduler_(scheduler),
      recoveryManager_(recoveryManager),
      trace_(trace),
      threadPollInterval_(threadPollInterval),
      running_(std::move(running)) {
  // A stop belongs to one run of the service.
  clearVaultStop();
  mail::clearMailStop();
}

void Coordinator::Start() {
  legacyAgent_.ConnectAgent();
  try {
    recoveryManager_.Start();
    scheduler_.Start();
    if (running_) running_();
  } catch (...) {
    // The host releases what the console's calls use once this leaves: the
    // older agent and its calls end first, their waits on a vault or a mail
    // server cut off as a stop cuts them.
    requestVaultStop();
    mail::requestMailStop();
    StopAgentAndWait();
    throw;
  }

  WaitForStopEvent();
  trace_.Trace(3, "Coordinator::Start: shutting down the service");

  try {
    scheduler_.Stop();
    recoveryManager_.Stop();
  } catch (...) {
    StopAgentAndWait();
    throw;
  }
  StopAgentAndWait();
}

void Coordinator::StopAgentAndWait() {
  legacyAgent_.StopAgent();
  while (legacyAgent_.IsAnyAgentThreadAlive()) std::this_thread::sleep_for(threadPollInterval_);
  // A console call in progress answers within the stop's grace; what it
  // uses is released only after its thread has ended.
  legacyAgent_.JoinConsoleConnections();
}

void Coordinator::Stop() {
  // A console call or job waiting on a vault or a mail server would hold
  // the stop for minutes: its connects, handshakes, reads and retry pauses
  // end now.
  requestVaultStop();
  mail::requestMailStop();
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopSignalled_ = true;
  }
  stopCondition_.notify_one();
}

void Coordinator::WaitForStopEvent() {
  std::unique_lock<std::mutex> lock(stopMutex_);
  stopCondition_.wait(lock, [this] { return stopSignalled_; });
  stopSignalled_ = false;
}

}  // namespace agent::coordinator
