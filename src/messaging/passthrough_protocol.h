#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "messaging/message_protocol_interface.h"
#include "messaging/tavro_export.h"

namespace tavro {

// Hands every message through unchanged: one chunk per message written.
class TAVRO_API PassthroughProtocol : public MessageProtocolInterface {
 public:
  PassthroughProtocol() = default;
  PassthroughProtocol(const PassthroughProtocol&) = delete;
  PassthroughProtocol& operator=(const PassthroughProtocol&) = delete;

  void WriteMessage(MessageInterface& message) override;
  void TakeMessage(std::shared_ptr<MessageInterface> message) override;
  std::shared_ptr<MessageInterface> ReadMessage() override;
  std::shared_ptr<MessageInterface> GetDataToSend() override;
  bool ReceiveData(MessageInterface& data) override;
  virtual ~PassthroughProtocol() = default;

 private:
  // One lock per direction: the thread reading never waits for the one
  // sending.
  std::mutex outgoingLock_;
  std::mutex incomingLock_;
  std::deque<std::shared_ptr<MessageInterface>> outgoing_;
  std::deque<std::shared_ptr<MessageInterface>> incoming_;
  // The queues' lengths, changed under the lock: every drain ends with a
  // read of an empty queue, which then costs no lock.
  std::atomic<std::size_t> outgoingCount_{0};
  std::atomic<std::size_t> incomingCount_{0};
};

// True for a PassthroughProtocol itself (not a class built on it): what it
// is given comes out unchanged, so its owner may skip its queues.
bool PassesThrough(const MessageProtocolInterface& protocol);
// The received message kept as it is: the content of a ZeroMQ message is
// taken (the message is left empty), any other message copied.
std::shared_ptr<MessageInterface> TakeReceived(MessageInterface& data);
// Removes and returns the front of a queue, or empty.
std::shared_ptr<MessageInterface> PopFront(std::deque<std::shared_ptr<MessageInterface>>& queue);
// A ZMQMessage copy of the bytes.
std::shared_ptr<MessageInterface> CopyMessage(const MessageInterface& message);

}  // namespace tavro
