#pragma once

#include <map>
#include <memory>
#include <string>

#include "csl/message_ids.h"
#include "messaging/broker_mock.h"
#include "messaging/tvo_error.h"

namespace tavro::test {

// Hands each request to the handler published under its service, on the
// calling thread, as a broker would on its own threads; while `up` is false
// (or no handler is published) every request fails with 118/9931, and a
// handler that throws fails the request with its text.
class LoopbackBroker : public mocks::BrokerMock {
 public:
  void PublishService(const std::string& service,
                      const std::weak_ptr<MessageHandlerInterface>& handler,
                      std::size_t maxConcurrency) override {
    BrokerMock::PublishService(service, handler, maxConcurrency);
    handlers[service] = handler;
  }
  void RequestAsync(const std::string& client, const std::string& service, const void* data,
                    std::size_t size,
                    const std::shared_ptr<RequestCallbackInterface>& callback) override {
    requests.push_back(std::make_shared<VectorMessage>(data, size));
    auto handler = handlers[service].lock();
    if (!up || !handler) {
      callback->OnRequestError(MakeTvoError(msg::kRequestTimedOut));
      return;
    }
    std::shared_ptr<MessageInterface> reply;
    try {
      reply = handler->OnRequest(client, data, size);
    } catch (const VI18NError& e) {
      callback->OnRequestError(e);
      return;
    } catch (const std::exception& e) {
      callback->OnRequestError(MakeTvoText(e.what()));
      return;
    }
    callback->OnReply(reply->Data(), reply->Size());
  }
  std::map<std::string, std::weak_ptr<MessageHandlerInterface>> handlers;
  bool up = true;
};

}  // namespace tavro::test
