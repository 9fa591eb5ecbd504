#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/broker_interface.h"
#include "messaging/operation_context_interface.h"
#include "messaging/tavro_export.h"
#include "patterns/in_memory_property_set.h"

namespace patterns {
class LifetimeManagerInterface;
class PropertySetSerializerInterface;
}  // namespace patterns

namespace tavro {

// The remote side of one operation context, kept by the
// "OperationContextService" of the broker client `destination`. Remembers
// what it has published and answers those names itself. Publish and
// Retrieve block up to the time-out (then VI18NError 118/9931); never call
// them on a broker callback thread. The references must outlive the client.
class TAVRO_API OperationContextClient : public agent::OperationContextInterface {
 public:
  static constexpr int kTimeoutSeconds = 120;

  OperationContextClient(BrokerInterface& broker,
                         patterns::PropertySetSerializerInterface& serializer,
                         std::string destination, std::string contextId,
                         int timeoutSeconds = kTimeoutSeconds);
  virtual ~OperationContextClient() = default;

  std::string GetId() override;
  void Publish(const std::string& name, const patterns::PropertyValue& value) override;
  bool Retrieve(const std::string& name, patterns::PropertyValue* value) override;

 private:
  std::shared_ptr<MessageInterface> Request(const std::string& encoded);

  BrokerInterface& broker_;
  patterns::PropertySetSerializerInterface& serializer_;
  std::string destination_;
  std::string contextId_;
  int timeoutSeconds_;
  std::mutex cacheMutex_;  // guards cache_ only; never held during a request
  patterns::InMemoryPropertySet cache_;
};

// Publishes "OperationContextService" and serves publications and
// retrievals for the contexts `resolver` finds by identifier.
class TAVRO_API OperationContextService : public MessageHandlerInterface {
 public:
  using Resolver =
      std::function<std::shared_ptr<agent::OperationContextInterface>(const std::string&)>;

  OperationContextService(BrokerInterface& broker, patterns::LifetimeManagerInterface& lifetime,
                          patterns::PropertySetSerializerInterface& serializer, Resolver resolver);
  OperationContextService(const OperationContextService& other) = default;
  virtual ~OperationContextService() = default;

  std::shared_ptr<MessageInterface> OnRequest(const std::string& sender, const void* data,
                                              std::size_t size) override;
  void OnNotify(const std::string& sender, const void* data, std::size_t size) override;

 private:
  patterns::PropertySetSerializerInterface& serializer_;
  Resolver resolver_;
};

}  // namespace tavro
