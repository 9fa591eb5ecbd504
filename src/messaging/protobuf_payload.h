#pragma once
// Payload helpers over the protobuf runtime, for the library's own .cpp
// files only (this header pulls in protobuf).

#include <google/protobuf/message.h>

#include <cstddef>
#include <memory>

#include "messaging/message_interface.h"

namespace tavro {

// Largest payload a parse accepts; protobuf 3.21 no longer limits it.
inline constexpr int kMaxProtobufPayload = 64 << 20;

// Checked parse: false for an invalid encoding, a missing required field or
// a payload above kMaxProtobufPayload. `message` is cleared first.
bool ParsePayload(google::protobuf::Message& message, const void* data, std::size_t size);

// Sets an enumeration field to any number: a value the enumeration does not
// list goes out as it is (the generated setter would abort on it).
void SetEnumUnchecked(google::protobuf::Message& message, const char* field, int value);

// The message encoded into a ZeroMQ message of exactly its size.
std::shared_ptr<MessageInterface> EncodePayload(const google::protobuf::Message& message);

}  // namespace tavro
