#pragma once
// A first-in, first-out queue of tunnel messages, safe between threads. The
// console tunnel's client keeps three: outgoing frames, received responses
// and received requests.
//
// Its lock is a leaf: held only while one message goes in or out, never
// while another lock is taken. Callers that hold the client's lock take it
// after that one.

#include <deque>
#include <memory>
#include <mutex>

#include "console/zad_message.h"

namespace ZAD {

class SendQueue {
 public:
  SendQueue() = default;
  ~SendQueue();
  SendQueue(const SendQueue&) = delete;
  SendQueue& operator=(const SendQueue&) = delete;

  // Appends the message; the queue owns it from then on.
  void addmessage(std::unique_ptr<Message> message);
  // The oldest message, or none; the caller owns it.
  std::unique_ptr<Message> getnextmessage();
  // Frees every message.
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<Message>> messages_;
};

}  // namespace ZAD
