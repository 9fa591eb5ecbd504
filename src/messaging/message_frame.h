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

struct TAVRO_API MessageFrame {
  MessageFrame() = default;
  // Never fails: malformed input leaves default or partial fields.
  explicit MessageFrame(const MessageInterface& message);

  // Reads the envelope alone, as the constructor does, and leaves `payload`
  // empty; returns where the payload begins in `message`, for a caller
  // that passes the bytes on without a copy of its own.
  std::size_t ReadEnvelope(const MessageInterface& message);

  // Throws only when the ZeroMQ message cannot be allocated.
  std::shared_ptr<ZMQMessage> Encode() const;
  // The same with the given bytes in place of `payload`, which is ignored.
  std::shared_ptr<ZMQMessage> Encode(const void* data, std::size_t size) const;

  std::int32_t type = NOTIFICATION;
  std::int32_t requestId = 0;
  std::string service;
  std::string destination;
  std::string sender;
  std::uint16_t version = 0;
  std::vector<char> payload;
};

}  // namespace tavro
