#include "messaging/passthrough_protocol.h"

#include "messaging/zmq_message.h"

namespace tavro {

std::shared_ptr<MessageInterface> PopFront(std::deque<std::shared_ptr<MessageInterface>>& queue) {
  if (queue.empty()) return {};
  std::shared_ptr<MessageInterface> front = std::move(queue.front());
  queue.pop_front();
  return front;
}

std::shared_ptr<MessageInterface> CopyMessage(const MessageInterface& message) {
  return std::make_shared<ZMQMessage>(message.Data(), static_cast<std::size_t>(message.Size()));
}

void PassthroughProtocol::WriteMessage(MessageInterface& message) {
  auto copy = CopyMessage(message);
  std::lock_guard<std::mutex> guard(lock_);
  outgoing_.push_back(std::move(copy));
}

void PassthroughProtocol::TakeMessage(std::shared_ptr<MessageInterface> message) {
  std::lock_guard<std::mutex> guard(lock_);
  outgoing_.push_back(std::move(message));
}

std::shared_ptr<MessageInterface> PassthroughProtocol::GetDataToSend() {
  std::lock_guard<std::mutex> guard(lock_);
  return PopFront(outgoing_);
}

bool PassthroughProtocol::ReceiveData(MessageInterface& data) {
  // A ZeroMQ message is shared, not copied: libzmq counts references to a
  // large one's content, so a block passes through here without a copy.
  auto* message = dynamic_cast<ZMQMessage*>(&data);
  std::shared_ptr<MessageInterface> copy =
      message != nullptr ? std::make_shared<ZMQMessage>(*message) : CopyMessage(data);
  std::lock_guard<std::mutex> guard(lock_);
  incoming_.push_back(std::move(copy));
  return true;
}

std::shared_ptr<MessageInterface> PassthroughProtocol::ReadMessage() {
  std::lock_guard<std::mutex> guard(lock_);
  return PopFront(incoming_);
}

}  // namespace tavro
