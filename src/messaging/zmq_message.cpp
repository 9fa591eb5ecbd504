#include "messaging/zmq_message.h"

#include <cstdlib>
#include <cstring>

#include "messaging/tvo_error.h"
#include "messaging/zmq_hand_over.h"

namespace tavro {

namespace {

std::string WithCode(const char* text, int code) {
  return std::string(text) + std::to_string(code) + ").";
}

}  // namespace

ZeroMQException::ZeroMQException(const std::string& text, std::int32_t errorCode)
    : VI18NError(MakeTvoText(text)), code(errorCode) {}

ZMQMessage::ZMQMessage() { zmq_msg_init(&message_); }

ZMQMessage::ZMQMessage(std::size_t size) {
  if (zmq_msg_init_size(&message_, size) != 0) {
    ThrowTvoText(WithCode("Failed to initialize ZMQ message (error code ", zmq_errno()));
  }
}

ZMQMessage::ZMQMessage(const void* data, std::size_t size) : ZMQMessage(size) {
  if (size != 0) std::memcpy(zmq_msg_data(&message_), data, size);
}

ZMQMessage ZMQMessage::Adopt(void* data, std::size_t size) { return Adopt(data, 0, size); }

ZMQMessage ZMQMessage::Adopt(void* block, std::size_t offset, std::size_t size) {
  ZMQMessage message;
  // The block's start travels as the hint: the bytes may begin later.
  // Freed on whichever thread libzmq drops the message, often its own.
  auto release = [](void*, void* start) {
    ZmqHandOverReceived();
    std::free(start);
  };
  if (zmq_msg_init_data(message.Handle(), static_cast<char*>(block) + offset, size, release,
                        block) != 0) {
    const int code = zmq_errno();
    std::free(block);
    zmq_msg_init(message.Handle());
    ThrowTvoText(WithCode("Failed to initialize ZMQ message (error code ", code));
  }
  return message;
}

ZMQMessage::ZMQMessage(ZMQMessage&& other) noexcept : MessageInterface() {
  zmq_msg_init(&message_);
  zmq_msg_move(&message_, &other.message_);
}

ZMQMessage& ZMQMessage::operator=(ZMQMessage&& other) noexcept {
  // Releases this message's content first.
  if (this != &other) zmq_msg_move(&message_, &other.message_);
  return *this;
}

ZMQMessage::ZMQMessage(const ZMQMessage& other) : MessageInterface() {
  zmq_msg_init(&message_);
  if (zmq_msg_copy(&message_, &other.message_) != 0) {
    const int code = zmq_errno();
    zmq_msg_close(&message_);
    ThrowTvoText(WithCode("Failed to copy ZMQ message (error code ", code));
  }
}

ZMQMessage::~ZMQMessage() { zmq_msg_close(&message_); }

const void* ZMQMessage::Data() const { return zmq_msg_data(&message_); }
void* ZMQMessage::Data() { return zmq_msg_data(&message_); }
std::uint64_t ZMQMessage::Size() const { return zmq_msg_size(&message_); }
void ZMQMessage::Reset() {
  zmq_msg_close(&message_);
  zmq_msg_init(&message_);
}

bool ZMQMessage::More() const { return zmq_msg_more(&message_) != 0; }
const char* ZMQMessage::Property(const char* name) const { return zmq_msg_gets(&message_, name); }

int ZMQMessage::SourceDescriptor() const { return zmq_msg_get(&message_, ZMQ_SRCFD); }

}  // namespace tavro
