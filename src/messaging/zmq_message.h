#pragma once

#include <zmq.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "csl/v_error.h"
#include "messaging/message_interface.h"
#include "messaging/tavro_export.h"

namespace tavro {

// A failed send; keeps the libzmq error number.
class TAVRO_API ZeroMQException : public VI18NError {
 public:
  ZeroMQException(const std::string& text, std::int32_t errorCode);
  std::int32_t code;
};

// Owns one libzmq message. Not thread-safe.
class TAVRO_API ZMQMessage : public MessageInterface {
 public:
  ZMQMessage();
  explicit ZMQMessage(std::size_t size);
  ZMQMessage(const void* data, std::size_t size);
  // Takes over `size` bytes at `data`, a block from std::malloc that the
  // message frees; no copy. The block is freed here too when this throws.
  static ZMQMessage Adopt(void* data, std::size_t size);
  // The same for the `size` bytes at `offset` in such a block.
  static ZMQMessage Adopt(void* block, std::size_t offset, std::size_t size);
  // Shares the other message's content.
  ZMQMessage(const ZMQMessage& other);
  // Takes the other message's content and leaves it empty.
  ZMQMessage(ZMQMessage&& other) noexcept;
  ZMQMessage& operator=(const ZMQMessage&) = delete;
  ZMQMessage& operator=(ZMQMessage&& other) noexcept;
  ~ZMQMessage() override;

  const void* Data() const override;
  void* Data();
  std::uint64_t Size() const override;
  bool More() const;
  // Releases the content and leaves an empty message.
  void Reset();
  // A metadata property the transport attached ("Peer-Address" for TCP);
  // null when there is none.
  const char* Property(const char* name) const;
  // The descriptor of the TCP connection the message came by, or -1.
  int SourceDescriptor() const;
  zmq_msg_t* Handle() const { return &message_; }

 private:
  mutable zmq_msg_t message_;
};

}  // namespace tavro
