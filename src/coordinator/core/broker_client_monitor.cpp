#include "coordinator/core/broker_client_monitor.h"

#include <strings.h>

#include <chrono>
#include <vector>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/make_async.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/wait_aborted_exception.h"

namespace agent::coordinator {

namespace {}  // namespace

bool BrokerClientMonitor::CaseInsensitiveLess::operator()(const std::string& a,
                                                          const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

BrokerClientMonitor::BrokerClientMonitor(
    patterns::ThreadpoolInterface& threadpool, patterns::LifetimeManagerInterface& lifetimeManager,
    patterns::CurrentThreadInterface& currentThread, tavro::BrokerInterface& broker,
    patterns::XLogWriterInterface& writer, patterns::TraceWriterInterface& trace,
    std::int64_t intervalMs, patterns::SteadyClockInterface& clock, std::uint32_t minimumIntervalMs)
    : threadpool_(threadpool),
      lifetimeManager_(lifetimeManager),
      currentThread_(currentThread),
      writer_(writer),
      trace_(trace),
      interval_(static_cast<std::uint32_t>(intervalMs < 0            ? 0
                                           : intervalMs > UINT32_MAX ? UINT32_MAX
                                                                     : intervalMs)),
      clock_(clock) {
  if (intervalMs < minimumIntervalMs) {
    trace_.Trace(patterns::kTraceInformation, "Heartbeat monitor interval of " +
                                                  std::to_string(intervalMs) +
                                                  "ms is too low. Setting to minimum interval of " +
                                                  std::to_string(minimumIntervalMs) + "ms.");
    interval_ = minimumIntervalMs;
  }
  lifetimeManager_.OnCreated([this, &broker] {
    std::shared_ptr<tavro::MessageHandlerInterface> self = patterns::ShareWithLifetime(
        lifetimeManager_, static_cast<tavro::MessageHandlerInterface*>(this));
    broker.PublishService("BrokerClientMonitor", self, static_cast<std::size_t>(-1));
    ArmCheck();
  });
}

void BrokerClientMonitor::ArmCheck() {
  std::weak_ptr<BrokerClientMonitor> self = patterns::ShareWithLifetime(lifetimeManager_, this);
  threadpool_.ScheduleAfter(patterns::MakeAsync(self, &BrokerClientMonitor::Check), interval_);
}

void BrokerClientMonitor::Check() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (it->second.liveness-- != 1) {
        ++it;
        continue;
      }
      const std::string name = it->second.name;
      trace_.Trace(patterns::kTraceInformation,
                   "BrokerClientMonitor: No longer monitoring client " + name +
                       " due to its liveness reaching 0");
      writer_.Write(
          I18NMessage::Message(msg::kWorkerHeartbeatsLost, "OSTV", csl::kSeverityWarning, name));
      it = clients_.erase(it);
    }
  }
  ArmCheck();
}

void BrokerClientMonitor::OnNotify(const std::string& sender, const void*, std::size_t) {
  std::lock_guard<std::mutex> lock(lock_);
  auto found = clients_.find(sender);
  if (found == clients_.end()) {
    trace_.Trace(patterns::kTraceInformation, "First heartbeat received from Client: " + sender);
    clients_.emplace(sender, Client{kFullLiveness, sender});
  } else {
    found->second.liveness = kFullLiveness;
  }
}

std::shared_ptr<tavro::MessageInterface> BrokerClientMonitor::OnRequest(const std::string&,
                                                                        const void*, std::size_t) {
  throw VI18NError(facility::kOstv, msg::kOperationNotSupported, csl::kSeverityWarning, "OnRequest",
                   "BrokerClientMonitor");
}

bool BrokerClientMonitor::isClientOnline(const std::string& clientId) {
  for (int attempt = 0; attempt < kWaitAttempts; ++attempt) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      const auto found = clients_.find(clientId);
      if (found != clients_.end()) return found->second.liveness != 0;
    }
    // Interruptible: ends with the wait-aborted exception at shutdown.
    currentThread_.Sleep(kWaitStepSeconds);
  }
  return false;
}

patterns::EnumeratorPtr<std::string> BrokerClientMonitor::getClientIds() {
  for (int attempt = 0; attempt < kWaitAttempts; ++attempt) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (!clients_.empty()) break;
    }
    // Interruptible, so that a stop need not wait out the ten seconds: at
    // shutdown the caller gets what is known, which is nothing.
    try {
      currentThread_.Sleep(kWaitStepSeconds);
    } catch (const patterns::WaitAbortedException&) {
      break;
    }
  }
  auto ids = std::make_shared<std::vector<std::string>>();
  std::lock_guard<std::mutex> lock(lock_);
  for (const auto& [id, client] : clients_) ids->push_back(id);
  return std::make_unique<
      patterns::Enumerator<std::string>::STLEnumerator<std::vector<std::string>>>(ids);
}

patterns::EnumeratorPtr<const WorkerInformation> BrokerClientMonitor::getWorkers() {
  auto workers = std::make_shared<std::vector<WorkerInformation>>();
  std::lock_guard<std::mutex> lock(lock_);
  for (const auto& [id, client] : clients_) workers->push_back({id, client.liveness != 0});
  return std::make_unique<
      patterns::Enumerator<const WorkerInformation>::STLEnumerator<std::vector<WorkerInformation>>>(
      workers);
}

}  // namespace agent::coordinator
