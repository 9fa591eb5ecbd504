#include "messaging/operation_context_client.h"

#include <limits>
#include <stdexcept>

#include "csl/message_ids.h"
#include "messaging/proto/operation_context.pb.h"
#include "messaging/protobuf_payload.h"
#include "messaging/synchronous_request_callback.h"
#include "messaging/tvo_error.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/lifetime_manager.h"
#include "patterns/memory_stream.h"
#include "patterns/share_with_lifetime.h"

namespace tavro {

namespace {

const char kOperationContextService[] = "OperationContextService";
const char kValueName[] = "Properties";

// The value as the one property "Properties" of a serialized property set.
std::string WriteValue(patterns::PropertySetSerializerInterface& serializer,
                       const patterns::PropertyValue& value) {
  patterns::InMemoryPropertySet set;
  set.Set(kValueName, value);
  patterns::MemoryStream out;
  serializer.Serialize(set, out);
  const auto& bytes = out.GetBuffer();
  return std::string(bytes.begin(), bytes.end());
}

patterns::InMemoryPropertySet ReadValue(patterns::PropertySetSerializerInterface& serializer,
                                        const std::string& bytes) {
  patterns::InMemoryPropertySet set;
  patterns::ArrayStream<char> in(bytes.data(), bytes.size());
  serializer.Deserialize(in, set);
  return set;
}

}  // namespace

OperationContextClient::OperationContextClient(BrokerInterface& broker,
                                               patterns::PropertySetSerializerInterface& serializer,
                                               std::string destination, std::string contextId,
                                               int timeoutSeconds)
    : broker_(broker),
      serializer_(serializer),
      destination_(std::move(destination)),
      contextId_(std::move(contextId)),
      timeoutSeconds_(timeoutSeconds) {}

std::string OperationContextClient::GetId() { return contextId_; }

std::shared_ptr<MessageInterface> OperationContextClient::Request(const std::string& encoded) {
  auto callback = std::make_shared<SynchronousRequestCallback>();
  broker_.RequestAsync(destination_, kOperationContextService, encoded.data(), encoded.size(),
                       callback);
  auto reply = callback->WaitForReplyOrTimeout(timeoutSeconds_);
  if (!reply) throw MakeTvoError(msg::kRequestTimedOut);
  return reply;
}

void OperationContextClient::Publish(const std::string& name,
                                     const patterns::PropertyValue& value) {
  operation_context::MessageBase request;
  request.set_operation_context_id(contextId_);
  auto* publish = request.MutableExtension(operation_context::PublishRequest::ID);
  publish->set_name(name);
  publish->set_value(WriteValue(serializer_, value));
  Request(request.SerializeAsString());
  std::lock_guard<std::mutex> guard(cacheMutex_);
  cache_.Set(name, value);
}

bool OperationContextClient::Retrieve(const std::string& name, patterns::PropertyValue* value) {
  {
    std::lock_guard<std::mutex> guard(cacheMutex_);
    if (const patterns::PropertyValue* cached = cache_.Find(name)) {
      *value = *cached;
      return true;
    }
  }
  operation_context::MessageBase request;
  request.set_operation_context_id(contextId_);
  request.MutableExtension(operation_context::RetrieveRequest::ID)->set_name(name);
  auto reply = Request(request.SerializeAsString());
  operation_context::MessageBase response;
  if (!ParsePayload(response, reply->Data(), reply->Size()) ||
      !response.HasExtension(operation_context::RetrieveResponse::ID)) {
    throw std::logic_error("Unable to retrieve published value - invalid server response");
  }
  const std::string& content =
      response.GetExtension(operation_context::RetrieveResponse::ID).content();
  if (content.empty()) return false;
  patterns::InMemoryPropertySet set = ReadValue(serializer_, content);
  const patterns::PropertyValue* found = set.Find(kValueName);
  if (found == nullptr)
    throw std::logic_error("The server response did not contain a published value");
  *value = *found;
  return true;
}

OperationContextService::OperationContextService(
    BrokerInterface& broker, patterns::LifetimeManagerInterface& lifetime,
    patterns::PropertySetSerializerInterface& serializer, Resolver resolver)
    : serializer_(serializer), resolver_(std::move(resolver)) {
  lifetime.OnCreated([this, &broker, &lifetime] {
    std::shared_ptr<MessageHandlerInterface> self =
        patterns::ShareWithLifetime(lifetime, static_cast<MessageHandlerInterface*>(this));
    broker.PublishService(kOperationContextService, self, std::numeric_limits<std::size_t>::max());
  });
}

std::shared_ptr<MessageInterface> OperationContextService::OnRequest(const std::string&,
                                                                     const void* data,
                                                                     std::size_t size) {
  operation_context::MessageBase request;
  if (!ParsePayload(request, data, size))
    throw std::logic_error("Invalid operation context message");
  auto context = resolver_(request.operation_context_id());
  if (!context) throw std::logic_error("No such operation context");
  operation_context::MessageBase response;
  if (request.HasExtension(operation_context::PublishRequest::ID)) {
    const auto& publish = request.GetExtension(operation_context::PublishRequest::ID);
    patterns::InMemoryPropertySet set = ReadValue(serializer_, publish.value());
    const patterns::PropertyValue* value = set.Find(kValueName);
    if (value == nullptr) throw std::logic_error("Publication has no value");
    context->Publish(publish.name(), *value);
    response.MutableExtension(operation_context::PublishResponse::ID);
  } else if (request.HasExtension(operation_context::RetrieveRequest::ID)) {
    patterns::PropertyValue value;
    auto* retrieved = response.MutableExtension(operation_context::RetrieveResponse::ID);
    if (context->Retrieve(request.GetExtension(operation_context::RetrieveRequest::ID).name(),
                          &value)) {
      retrieved->set_content(WriteValue(serializer_, value));
    }
  } else {
    throw std::logic_error("Unrecognized operation context message");
  }
  return EncodePayload(response);
}

void OperationContextService::OnNotify(const std::string&, const void*, std::size_t) {}

}  // namespace tavro
