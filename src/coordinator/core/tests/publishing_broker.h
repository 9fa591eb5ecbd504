#pragma once
// A broker connection that only records what is published on it.

#include <memory>
#include <string>

#include "messaging/broker_interface.h"

namespace agent::testing {

struct PublishingBroker : tavro::BrokerInterface {
  void PublishService(const std::string& service,
                      const std::weak_ptr<tavro::MessageHandlerInterface>& handler,
                      std::size_t maxConcurrency) override {
    published = service;
    concurrency = maxConcurrency;
    this->handler = handler;
  }
  void RequestAsync(const std::string&, const std::string&, const void*, std::size_t,
                    const std::shared_ptr<tavro::RequestCallbackInterface>&) override {}
  void RequestAsyncTimeout(const std::string&, const std::string&, const void*, std::size_t,
                           unsigned int,
                           const std::shared_ptr<tavro::RequestCallbackInterface>&) override {}
  void Notify(const std::string&, const std::string&, const void*, std::size_t) override {}
  void Attach(const std::weak_ptr<tavro::BrokerObserverInterface>&) override {}
  void Detach(const std::weak_ptr<tavro::BrokerObserverInterface>&) override {}
  std::string published;
  std::size_t concurrency = 0;
  std::weak_ptr<tavro::MessageHandlerInterface> handler;
};

}  // namespace agent::testing
