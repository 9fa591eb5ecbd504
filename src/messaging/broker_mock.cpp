#include "messaging/broker_mock.h"

namespace tavro::mocks {

void BrokerMock::PublishService(const std::string& service,
                                const std::weak_ptr<MessageHandlerInterface>&, std::size_t) {
  publishedServices.push_back(service);
}

void BrokerMock::RequestAsync(const std::string&, const std::string&, const void* data,
                              std::size_t size,
                              const std::shared_ptr<RequestCallbackInterface>& callback) {
  requests.push_back(std::make_shared<VectorMessage>(data, size));
  callbacks.push_back(callback);
  if (replyImmediately) callback->OnReply(nullptr, 0);
}

void BrokerMock::RequestAsyncTimeout(const std::string& client, const std::string& service,
                                     const void* data, std::size_t size, unsigned int,
                                     const std::shared_ptr<RequestCallbackInterface>& callback) {
  RequestAsync(client, service, data, size, callback);
}

void BrokerMock::Notify(const std::string&, const std::string&, const void* data,
                        std::size_t size) {
  notifications.push_back(std::make_shared<VectorMessage>(data, size));
}

}  // namespace tavro::mocks
