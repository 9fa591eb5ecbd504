#include "messaging/heartbeat_broker_client_decorator.h"

#include <algorithm>
#include <exception>

#include "csl/v_error.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"

namespace tavro {

namespace {

const char kHeartbeat[] = {'H', 'B'};
const char kCoordinator[] = "__COORDINATOR";
const char kMonitorService[] = "BrokerClientMonitor";

std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const VI18NError& e) {
    const I18NMessage::Message* m = e.GetMessage();
    return m ? m->GetFacility() + " " + std::to_string(m->GetNumber()) : std::string("VI18NError");
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

const void* HeartbeatMessage::Data() const { return kHeartbeat; }
std::uint64_t HeartbeatMessage::Size() const { return sizeof kHeartbeat; }

HeartbeatBrokerClientDecorator::HeartbeatBrokerClientDecorator(
    patterns::ThreadpoolInterface& threadpool, patterns::LifetimeManagerInterface& lifetime,
    BrokerInterface& broker, int interval, patterns::TraceWriterInterface& trace)
    : broker_(broker),
      threadpool_(threadpool),
      lifetime_(lifetime),
      trace_(trace),
      interval_(interval <= 0 ? 0 : std::max(interval, kMinimumInterval)) {
  if (interval_ > 0) {
    lifetime_.OnCreated([this] {
      std::shared_ptr<BrokerObserverInterface> self =
          patterns::ShareWithLifetime(lifetime_, static_cast<BrokerObserverInterface*>(this));
      broker_.Attach(self);
    });
  }
}

void HeartbeatBrokerClientDecorator::PublishService(
    const std::string& service, const std::weak_ptr<MessageHandlerInterface>& handler,
    std::size_t maxConcurrency) {
  broker_.PublishService(service, handler, maxConcurrency);
}

void HeartbeatBrokerClientDecorator::RequestAsync(
    const std::string& client, const std::string& service, const void* data, std::size_t size,
    const std::shared_ptr<RequestCallbackInterface>& callback) {
  broker_.RequestAsync(client, service, data, size, callback);
}

void HeartbeatBrokerClientDecorator::RequestAsyncTimeout(
    const std::string& client, const std::string& service, const void* data, std::size_t size,
    unsigned int timeoutMilliseconds, const std::shared_ptr<RequestCallbackInterface>& callback) {
  broker_.RequestAsyncTimeout(client, service, data, size, timeoutMilliseconds, callback);
}

void HeartbeatBrokerClientDecorator::Notify(const std::string& client, const std::string& service,
                                            const void* data, std::size_t size) {
  broker_.Notify(client, service, data, size);
}

void HeartbeatBrokerClientDecorator::Attach(
    const std::weak_ptr<BrokerObserverInterface>& observer) {
  observers_.add(observer);
}

void HeartbeatBrokerClientDecorator::Detach(
    const std::weak_ptr<BrokerObserverInterface>& observer) {
  observers_.remove(observer);
}

void HeartbeatBrokerClientDecorator::OnConnect(BrokerInterface&, const std::string& address) {
  Start();
  observers_.notify([&](BrokerObserverInterface& o) { o.OnConnect(*this, address); });
}

void HeartbeatBrokerClientDecorator::OnReconnect(BrokerInterface&, const std::string& address) {
  observers_.notify([&](BrokerObserverInterface& o) { o.OnReconnect(*this, address); });
}

void HeartbeatBrokerClientDecorator::OnDisconnect(BrokerInterface&, const std::string& address) {
  Stop();
  observers_.notify([&](BrokerObserverInterface& o) { o.OnDisconnect(*this, address); });
}

void HeartbeatBrokerClientDecorator::Start() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (running_) return;
  running_ = true;
  SendHeartbeat();
}

void HeartbeatBrokerClientDecorator::Stop() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  running_ = false;
}

void HeartbeatBrokerClientDecorator::SendHeartbeat() {
  try {
    broker_.Notify(kCoordinator, kMonitorService, kHeartbeat, sizeof kHeartbeat);
  } catch (...) {
    // One lost heartbeat must not end the chain, or the coordinator would
    // take a live process for gone.
    trace_.Trace(1, "Heartbeat could not be sent: " + Describe(std::current_exception()));
  }
  SetNextHeartbeat();
}

void HeartbeatBrokerClientDecorator::SetNextHeartbeat() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!running_) return;
  }
  std::weak_ptr<HeartbeatBrokerClientDecorator> self;
  try {
    self = patterns::ShareWithLifetime(lifetime_, this);
  } catch (const std::bad_weak_ptr&) {
    return;  // the owner is gone
  }
  threadpool_.ScheduleAfter(
      patterns::MakeAsync(self, &HeartbeatBrokerClientDecorator::SendHeartbeat),
      static_cast<std::uint32_t>(interval_));
}

}  // namespace tavro
