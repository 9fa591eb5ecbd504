#include "console/zad_send_queue.h"

#include <utility>

namespace ZAD {

SendQueue::~SendQueue() { clear(); }

void SendQueue::addmessage(std::unique_ptr<Message> message) {
  if (message == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(std::move(message));
}

std::unique_ptr<Message> SendQueue::getnextmessage() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (messages_.empty()) return nullptr;
  std::unique_ptr<Message> oldest = std::move(messages_.front());
  messages_.pop_front();
  return oldest;
}

void SendQueue::clear() {
  std::deque<std::unique_ptr<Message>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(messages_);
  }
}

std::size_t SendQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

}  // namespace ZAD
