#pragma once

#include <cstddef>
#include <cstdint>

#include "messaging/message_interface.h"
#include "messaging/tavro_export.h"

namespace tavro {

class ZMQMessage;

// Bytes in a block from std::malloc that keeps free room in front of them,
// so that a longer envelope can be written before the bytes without moving
// them (MessageFrame::Encode). Not thread-safe.
class TAVRO_API BlockMessage : public MessageInterface {
 public:
  // Empty, with `room` bytes of room in front and `capacity` for content.
  BlockMessage(std::size_t room, std::size_t capacity);
  BlockMessage(const BlockMessage&) = delete;
  BlockMessage& operator=(const BlockMessage&) = delete;
  ~BlockMessage() override;

  const void* Data() const override { return block_ == nullptr ? nullptr : block_ + room_; }
  std::uint64_t Size() const override { return size_; }
  // The content, writable, with Room() bytes before it that belong to no one.
  char* Bytes() { return block_ + room_; }
  std::size_t Room() const { return room_; }

  // Filling: where the next bytes go and how many fit (a whole block grows
  // to twice its capacity first), then how many went there.
  char* Free();
  std::size_t FreeSize() const { return capacity_ - size_; }
  void Filled(std::size_t count) { size_ += count; }

  // Hands the block to a ZeroMQ message of the bytes from `begin` (in the
  // room or the content) to the content's end, without a copy; this
  // message is left empty.
  ZMQMessage Release(const char* begin);

 private:
  char* block_ = nullptr;
  std::size_t room_ = 0;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tavro
