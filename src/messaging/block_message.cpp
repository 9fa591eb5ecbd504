#include "messaging/block_message.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "messaging/zmq_message.h"

namespace tavro {

BlockMessage::BlockMessage(std::size_t room, std::size_t capacity)
    : block_(static_cast<char*>(std::malloc(room + capacity))), room_(room), capacity_(capacity) {
  if (block_ == nullptr) throw std::bad_alloc();
}

BlockMessage::~BlockMessage() { std::free(block_); }

char* BlockMessage::Free() {
  if (size_ == capacity_) {
    const std::size_t larger = capacity_ == 0 ? 4096 : capacity_ * 2;
    char* grown = static_cast<char*>(std::realloc(block_, room_ + larger));
    if (grown == nullptr) throw std::bad_alloc();
    block_ = grown;
    capacity_ = larger;
  }
  return Bytes() + size_;
}

ZMQMessage BlockMessage::Release(const char* begin) {
  const auto offset = static_cast<std::size_t>(begin - block_);
  const std::size_t size = room_ + size_ - offset;
  room_ = capacity_ = size_ = 0;
  return ZMQMessage::Adopt(std::exchange(block_, nullptr), offset, size);
}

}  // namespace tavro
