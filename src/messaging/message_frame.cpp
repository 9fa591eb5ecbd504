#include "messaging/message_frame.h"

#include <algorithm>
#include <cstring>

#include "messaging/block_message.h"
#include "messaging/zmq_message.h"

namespace tavro {

namespace {

// Reads up to the next 0x00 (consumed); false when the data ends first.
bool ReadString(const char*& cursor, const char* end, std::string& out) {
  const void* nul = std::memchr(cursor, 0, static_cast<std::size_t>(end - cursor));
  if (nul == nullptr) {
    out.assign(cursor, end);
    cursor = end;
    return false;
  }
  const char* stop = static_cast<const char*>(nul);
  out.assign(cursor, stop);
  cursor = stop + 1;
  return true;
}

}  // namespace

MessageFrame::MessageFrame(const MessageInterface& message) {
  const std::size_t offset = ReadEnvelope(message);
  if (offset < message.Size()) {
    const char* bytes = static_cast<const char*>(message.Data());
    payload.assign(bytes + offset, bytes + message.Size());
  }
}

std::size_t MessageFrame::ReadEnvelope(const MessageInterface& message) {
  *this = MessageFrame();
  const char* const begin = static_cast<const char*>(message.Data());
  const char* cursor = begin;
  const char* end = cursor == nullptr ? cursor : cursor + message.Size();
  bool versionPresent = false;
  if (cursor != end) {
    const auto first = static_cast<std::uint8_t>(*cursor++);
    type = first & 0x7F;
    versionPresent = (first & 0x80) != 0;
  }
  std::uint32_t id = 0;
  for (int i = 0; i < 4 && cursor != end; ++i)
    id = (id << 8) | static_cast<std::uint8_t>(*cursor++);
  requestId = static_cast<std::int32_t>(id);
  if (cursor != end) {
    if (ReadString(cursor, end, destination) && ReadString(cursor, end, service))
      ReadString(cursor, end, sender);
  }
  if (versionPresent) {
    for (int i = 0; i < 2 && cursor != end; ++i) {
      version = static_cast<std::uint16_t>((version << 8) | static_cast<std::uint8_t>(*cursor++));
    }
  } else {
    version = LEGACY_FRAME_VERSION;
  }
  payload.clear();
  return static_cast<std::size_t>(cursor - begin);
}

void MessageFrame::Keep(std::shared_ptr<const MessageInterface> message) {
  sharedOffset = ReadEnvelope(*message);
  shared = std::move(message);
}

const void* MessageFrame::PayloadData() const {
  if (!payload.empty()) return payload.data();
  if (PayloadSize() == 0) return nullptr;
  return static_cast<const char*>(shared->Data()) + sharedOffset;
}

std::size_t MessageFrame::PayloadSize() const {
  if (!payload.empty() || !shared) return payload.size();
  const auto size = static_cast<std::size_t>(shared->Size());
  return size > sharedOffset ? size - sharedOffset : 0;
}

std::size_t MessageFrame::EnvelopeSize() const {
  return 10 + destination.size() + service.size() + sender.size();
}

char* MessageFrame::WriteEnvelope(char* out) const {
  *out++ = static_cast<char>((type & 0xFF) | 0x80);
  const auto id = static_cast<std::uint32_t>(requestId);
  for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<char>((id >> shift) & 0xFF);
  for (const std::string* text : {&destination, &service, &sender}) {
    std::memcpy(out, text->data(), text->size());
    out += text->size();
    *out++ = 0;
  }
  *out++ = static_cast<char>(version >> 8);
  *out++ = static_cast<char>(version & 0xFF);
  return out;
}

std::shared_ptr<ZMQMessage> MessageFrame::Encode() const {
  return Encode(PayloadData(), PayloadSize());
}

std::shared_ptr<ZMQMessage> MessageFrame::Encode(const void* data, std::size_t length) const {
  return std::make_shared<ZMQMessage>(EncodeMessage(data, length));
}

ZMQMessage MessageFrame::EncodeMessage(const void* data, std::size_t length) const {
  ZMQMessage message(EnvelopeSize() + length);
  char* out = WriteEnvelope(static_cast<char*>(message.Data()));
  if (length != 0) std::memcpy(out, data, length);
  return message;
}

std::shared_ptr<ZMQMessage> MessageFrame::Encode(std::shared_ptr<MessageInterface> received,
                                                 std::size_t offset) const {
  const auto size = static_cast<std::size_t>(received->Size());
  offset = std::min(offset, size);
  auto* block = dynamic_cast<BlockMessage*>(received.get());
  if (block == nullptr || received.use_count() != 1 || EnvelopeSize() > block->Room() + offset) {
    return Encode(size == offset ? nullptr : static_cast<const char*>(received->Data()) + offset,
                  size - offset);
  }
  char* begin = block->Bytes() + offset - EnvelopeSize();
  WriteEnvelope(begin);
  return std::make_shared<ZMQMessage>(block->Release(begin));
}

}  // namespace tavro
