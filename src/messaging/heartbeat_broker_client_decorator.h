#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/broker_interface.h"
#include "messaging/tavro_export.h"
#include "patterns/observer_list.h"

namespace patterns {
class LifetimeManagerInterface;
class ThreadpoolInterface;
class TraceWriterInterface;
}  // namespace patterns

namespace tavro {

// Passes everything through to a broker connection and, while it is
// connected, notifies "__COORDINATOR"/"BrokerClientMonitor" with "HB" every
// interval, so the coordinator can tell the process is alive. Observers
// attached here see the decorator as the reporting broker.
class TAVRO_API HeartbeatBrokerClientDecorator : public BrokerInterface,
                                                 public BrokerObserverInterface {
 public:
  static constexpr int kMinimumInterval = 2000;

  // interval in milliseconds: 0 or less switches heartbeats off (the
  // decorator then never observes `broker`); 1 to 1999 is raised to 2000.
  // `broker`, `threadpool` and `trace` must outlive the decorator.
  HeartbeatBrokerClientDecorator(patterns::ThreadpoolInterface& threadpool,
                                 patterns::LifetimeManagerInterface& lifetime,
                                 BrokerInterface& broker, int interval,
                                 patterns::TraceWriterInterface& trace);
  ~HeartbeatBrokerClientDecorator() = default;

  void PublishService(const std::string& service,
                      const std::weak_ptr<MessageHandlerInterface>& handler,
                      std::size_t maxConcurrency) override;
  void RequestAsync(const std::string& client, const std::string& service, const void* data,
                    std::size_t size,
                    const std::shared_ptr<RequestCallbackInterface>& callback) override;
  void RequestAsyncTimeout(const std::string& client, const std::string& service, const void* data,
                           std::size_t size, unsigned int timeoutMilliseconds,
                           const std::shared_ptr<RequestCallbackInterface>& callback) override;
  void Notify(const std::string& client, const std::string& service, const void* data,
              std::size_t size) override;
  void Attach(const std::weak_ptr<BrokerObserverInterface>& observer) override;
  void Detach(const std::weak_ptr<BrokerObserverInterface>& observer) override;

  void OnConnect(BrokerInterface& from, const std::string& address) override;
  void OnReconnect(BrokerInterface& from, const std::string& address) override;
  void OnDisconnect(BrokerInterface& from, const std::string& address) override;

 private:
  void Start();
  void Stop();
  void SendHeartbeat();
  void SetNextHeartbeat();

  BrokerInterface& broker_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::TraceWriterInterface& trace_;
  int interval_;
  bool running_ = false;
  std::recursive_mutex lock_;  // guards running_; taken again while a heartbeat is scheduled
  patterns::ObserverList<BrokerObserverInterface> observers_;
};

// The heartbeat's payload: the two bytes "HB".
class TAVRO_API HeartbeatMessage : public MessageInterface {
 public:
  const void* Data() const override;
  std::uint64_t Size() const override;
};

}  // namespace tavro
