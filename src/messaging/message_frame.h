#pragma once

// The broker envelope. Wire layout (integers big-endian, strings
// NUL-terminated, no length fields):
//
//   offset      size  field
//   0           1     bit 7: version present; bits 0-6: type
//   1           4     requestId
//   5           d+1   destination, 0x00
//   6+d         s+1   service, 0x00
//   7+d+s       r+1   sender, 0x00
//   8+d+s+r     2     version (only when bit 7 is set)
//   10+d+s+r    rest  payload

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/message_interface.h"
#include "messaging/tavro_export.h"

namespace tavro {

class ZMQMessage;

enum FrameType : std::int32_t {
  REQUEST = 0,
  NOTIFICATION = 1,
  REPLY = 2,
  ERROR = 3,
  PUBLISH_SERVICE = 4,
  SYSTEM_UUID = 5,
};

inline constexpr std::uint16_t FRAME_VERSION = 0x0806;
// Assumed for an envelope that carries no version.
inline constexpr std::uint16_t LEGACY_FRAME_VERSION = 0x0703;
// Room a receiver leaves in front of a received envelope (BlockMessage), so
// that the broker can write a sender's name (a ZeroMQ identity, at most 255
// bytes) and the version into it without moving the payload.
inline constexpr std::size_t kEnvelopeRoom = 258;

struct TAVRO_API MessageFrame {
  MessageFrame() = default;
  // Never fails: malformed input leaves default or partial fields.
  explicit MessageFrame(const MessageInterface& message);

  // Reads the envelope alone, as the constructor does, and leaves `payload`
  // empty; returns where the payload begins in `message`, for a caller
  // that passes the bytes on without a copy of its own.
  std::size_t ReadEnvelope(const MessageInterface& message);

  // Reads the envelope as the constructor does, but leaves the payload in
  // the message, which the frame keeps, instead of copying it.
  void Keep(std::shared_ptr<const MessageInterface> message);

  // The payload: `payload`, or while that is empty, the bytes a kept
  // message holds (Keep). Data is null when there are none.
  const void* PayloadData() const;
  std::size_t PayloadSize() const;

  // Throws only when the ZeroMQ message cannot be allocated.
  std::shared_ptr<ZMQMessage> Encode() const;
  // The same with the given bytes in place of the payload, which is ignored.
  std::shared_ptr<ZMQMessage> Encode(const void* data, std::size_t size) const;
  // As above, for a caller that sends the message at once and so needs no
  // shared object.
  ZMQMessage EncodeMessage(const void* data, std::size_t size) const;
  // The same with the bytes of `received` from `offset` on. A BlockMessage
  // held by no one else, with room enough before those bytes, becomes the
  // encoded message: the envelope is written in front of the bytes (over
  // whatever precedes them) and nothing is copied. Any other message is
  // copied as above.
  std::shared_ptr<ZMQMessage> Encode(std::shared_ptr<MessageInterface> received,
                                     std::size_t offset) const;

  std::int32_t type = NOTIFICATION;
  std::int32_t requestId = 0;
  std::string service;
  std::string destination;
  std::string sender;
  std::uint16_t version = 0;
  std::vector<char> payload;
  // The message a shared payload lies in, from sharedOffset on.
  std::shared_ptr<const MessageInterface> shared;
  std::size_t sharedOffset = 0;

 private:
  std::size_t EnvelopeSize() const;
  // Writes the envelope at `out`; returns where the payload goes.
  char* WriteEnvelope(char* out) const;
};

}  // namespace tavro
