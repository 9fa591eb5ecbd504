#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "messaging/broker_interface.h"
#include "messaging/tavro_export.h"

namespace tavro::mocks {

// A broker connection that sends nothing and records what it is given, for
// testing code built on a broker without ZeroMQ. Not thread-safe.
class TAVRO_API BrokerMock : public BrokerInterface {
 public:
  BrokerMock() = default;
  BrokerMock(const BrokerMock&) = default;
  BrokerMock& operator=(const BrokerMock&) = default;
  virtual ~BrokerMock() = default;

  void PublishService(const std::string& service,
                      const std::weak_ptr<MessageHandlerInterface>& handler,
                      std::size_t maxConcurrency) override;
  // Records a copy of the payload and the callback; with replyImmediately,
  // completes the callback with an empty reply before returning.
  void RequestAsync(const std::string& client, const std::string& service, const void* data,
                    std::size_t size,
                    const std::shared_ptr<RequestCallbackInterface>& callback) override;
  // As RequestAsync; the time-out never fires.
  void RequestAsyncTimeout(const std::string& client, const std::string& service, const void* data,
                           std::size_t size, unsigned int timeoutMilliseconds,
                           const std::shared_ptr<RequestCallbackInterface>& callback) override;
  void Notify(const std::string& client, const std::string& service, const void* data,
              std::size_t size) override;
  void Attach(const std::weak_ptr<BrokerObserverInterface>&) override {}
  void Detach(const std::weak_ptr<BrokerObserverInterface>&) override {}

  std::deque<std::shared_ptr<MessageInterface>> requests;
  std::deque<std::shared_ptr<RequestCallbackInterface>> callbacks;
  std::deque<std::shared_ptr<MessageInterface>> notifications;
  std::vector<std::string> publishedServices;
  bool replyImmediately = false;
};

}  // namespace tavro::mocks
