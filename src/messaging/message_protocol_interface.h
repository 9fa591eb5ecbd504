#pragma once

#include <memory>

#include "messaging/message_interface.h"
#include "messaging/tavro_export.h"

namespace tavro {

// The per-connection layer between whole envelopes and wire chunks. Each
// operation is atomic with respect to the others; any thread may call them.
//
// Sending: WriteMessage, then GetDataToSend until empty, one wire part per
// chunk. Receiving: ReceiveData with one wire part, ReadMessage until empty,
// then GetDataToSend until empty. After ReceiveData returned false the owner
// replaces the protocol by a new instance.
class TAVRO_API MessageProtocolInterface {
 public:
  MessageProtocolInterface() = default;
  // Copies the bytes; the caller keeps its message.
  virtual void WriteMessage(MessageInterface& message) = 0;
  // As WriteMessage, for a message the caller gives up: the protocol may
  // keep it instead of a copy.
  virtual void TakeMessage(std::shared_ptr<MessageInterface> message) { WriteMessage(*message); }
  // The next complete incoming message, or empty.
  virtual std::shared_ptr<MessageInterface> ReadMessage() = 0;
  // The next wire chunk, or empty.
  virtual std::shared_ptr<MessageInterface> GetDataToSend() = 0;
  // false: the data broke the protocol; the connection must be reset.
  virtual bool ReceiveData(MessageInterface& data) = 0;

 protected:
  ~MessageProtocolInterface() = default;
};

}  // namespace tavro
