#include "messaging/passthrough_protocol.h"

#include <typeinfo>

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

namespace {

void PushCounted(std::mutex& lock, std::deque<std::shared_ptr<MessageInterface>>& queue,
                 std::atomic<std::size_t>& count, std::shared_ptr<MessageInterface> message) {
  std::lock_guard<std::mutex> guard(lock);
  queue.push_back(std::move(message));
  count.store(queue.size(), std::memory_order_release);
}

// An empty queue seen without the lock: the call took effect before a push
// under way, as it would have had it come a moment earlier.
std::shared_ptr<MessageInterface> PopCounted(std::mutex& lock,
                                             std::deque<std::shared_ptr<MessageInterface>>& queue,
                                             std::atomic<std::size_t>& count) {
  if (count.load(std::memory_order_acquire) == 0) return {};
  std::lock_guard<std::mutex> guard(lock);
  std::shared_ptr<MessageInterface> front = PopFront(queue);
  count.store(queue.size(), std::memory_order_release);
  return front;
}

}  // namespace

void PassthroughProtocol::WriteMessage(MessageInterface& message) {
  PushCounted(outgoingLock_, outgoing_, outgoingCount_, CopyMessage(message));
}

void PassthroughProtocol::TakeMessage(std::shared_ptr<MessageInterface> message) {
  PushCounted(outgoingLock_, outgoing_, outgoingCount_, std::move(message));
}

std::shared_ptr<MessageInterface> PassthroughProtocol::GetDataToSend() {
  return PopCounted(outgoingLock_, outgoing_, outgoingCount_);
}

bool PassesThrough(const MessageProtocolInterface& protocol) {
  return typeid(protocol) == typeid(PassthroughProtocol);
}

std::shared_ptr<MessageInterface> TakeReceived(MessageInterface& data) {
  auto* message = dynamic_cast<ZMQMessage*>(&data);
  return message != nullptr ? std::make_shared<ZMQMessage>(std::move(*message)) : CopyMessage(data);
}

bool PassthroughProtocol::ReceiveData(MessageInterface& data) {
  // A ZeroMQ message is shared, not copied: libzmq counts references to a
  // large one's content, so a block passes through here without a copy.
  auto* message = dynamic_cast<ZMQMessage*>(&data);
  PushCounted(incomingLock_, incoming_, incomingCount_,
              message != nullptr ? std::make_shared<ZMQMessage>(*message) : CopyMessage(data));
  return true;
}

std::shared_ptr<MessageInterface> PassthroughProtocol::ReadMessage() {
  return PopCounted(incomingLock_, incoming_, incomingCount_);
}

}  // namespace tavro
