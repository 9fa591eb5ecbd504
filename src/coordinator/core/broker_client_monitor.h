#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "messaging/broker_interface.h"
#include "patterns/current_thread_interface.h"
#include "patterns/enumerator.h"
#include "patterns/lifetime_manager.h"
#include "patterns/steady_clock.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent {

struct WorkerInformation {
  std::string name;
  bool online = false;
};

// The workers the coordinator has heard from. Thread-safe.
class WorkerInventoryInterface {
 public:
  // A snapshot, in client-id order.
  virtual patterns::EnumeratorPtr<const WorkerInformation> getWorkers() = 0;

 protected:
  ~WorkerInventoryInterface() = default;
};

}  // namespace agent

namespace agent::coordinator {

// Whether broker clients are alive. Thread-safe.
class BrokerClientMonitorInterface {
 public:
  // Waits up to about 10 s for a client not heard of yet; may end with the
  // wait-aborted exception when the application shuts down.
  virtual bool isClientOnline(const std::string& clientId) = 0;
  // Waits up to about 10 s while no client is known.
  virtual patterns::EnumeratorPtr<std::string> getClientIds() = 0;

 protected:
  ~BrokerClientMonitorInterface() = default;
};

// Keeps a liveness count per broker client: every "HB" notification on the
// service "BrokerClientMonitor" refills it, every check drains it, and a
// client whose count reaches 0 is dropped.
class BrokerClientMonitor : public BrokerClientMonitorInterface,
                            public WorkerInventoryInterface,
                            public tavro::MessageHandlerInterface {
 public:
  static constexpr std::int32_t kFullLiveness = 5;
  static constexpr std::uint32_t kMinimumIntervalMs = 2000;
  static constexpr int kWaitAttempts = 10;

  static constexpr std::int32_t kWaitStepSeconds = 1;

  // Publishes the service and arms the first check once the container owns
  // the monitor. The waits pause through currentThread (interruptible) and
  // clock (plain); tests pass manual ones. minimumIntervalMs is lowered by
  // tests only.
  BrokerClientMonitor(patterns::ThreadpoolInterface& threadpool,
                      patterns::LifetimeManagerInterface& lifetimeManager,
                      patterns::CurrentThreadInterface& currentThread,
                      tavro::BrokerInterface& broker, patterns::XLogWriterInterface& writer,
                      patterns::TraceWriterInterface& trace, std::int64_t intervalMs,
                      patterns::SteadyClockInterface& clock = patterns::SteadyClock::Instance(),
                      std::uint32_t minimumIntervalMs = kMinimumIntervalMs);

  bool isClientOnline(const std::string& clientId) override;
  patterns::EnumeratorPtr<std::string> getClientIds() override;
  patterns::EnumeratorPtr<const WorkerInformation> getWorkers() override;

  // Refuses every request (OSTV 9602, severity W).
  std::shared_ptr<tavro::MessageInterface> OnRequest(const std::string& sender, const void* data,
                                                     std::size_t size) override;
  // A heartbeat; the payload is not read.
  void OnNotify(const std::string& sender, const void* data, std::size_t size) override;

  std::uint32_t interval() const { return interval_; }

 private:
  struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  struct Client {
    std::int32_t liveness = 0;
    std::string name;
  };

  void Check();
  void ArmCheck();

  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetimeManager_;
  patterns::CurrentThreadInterface& currentThread_;
  patterns::XLogWriterInterface& writer_;
  patterns::TraceWriterInterface& trace_;
  std::uint32_t interval_;
  patterns::SteadyClockInterface& clock_;
  // Guards clients_. Taken before the trace's and the XLog writer's own
  // locks (a dropped client is logged as it is removed); neither calls back.
  std::mutex lock_;
  std::map<std::string, Client, CaseInsensitiveLess> clients_;
};

}  // namespace agent::coordinator
