#include "messaging/protobuf_payload.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>

#include "messaging/zmq_message.h"

namespace tavro {

bool ParsePayload(google::protobuf::Message& message, const void* data, std::size_t size) {
  message.Clear();
  if (size > static_cast<std::size_t>(kMaxProtobufPayload)) return false;
  google::protobuf::io::CodedInputStream input(static_cast<const std::uint8_t*>(data),
                                               static_cast<int>(size));
  input.SetTotalBytesLimit(kMaxProtobufPayload);
  // The partial parse does not log; required fields are checked after it.
  return message.ParsePartialFromCodedStream(&input) && input.ConsumedEntireMessage() &&
         message.IsInitialized();
}

void SetEnumUnchecked(google::protobuf::Message& message, const char* field, int value) {
  const google::protobuf::FieldDescriptor* descriptor =
      message.GetDescriptor()->FindFieldByName(field);
  message.GetReflection()->SetEnumValue(&message, descriptor, value);
}

std::shared_ptr<MessageInterface> EncodePayload(const google::protobuf::Message& message) {
  const std::size_t size = message.ByteSizeLong();
  auto payload = std::make_shared<ZMQMessage>(size);
  if (size != 0) {
    message.SerializeWithCachedSizesToArray(static_cast<std::uint8_t*>(payload->Data()));
  }
  return payload;
}

}  // namespace tavro
