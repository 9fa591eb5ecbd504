#include "messaging/zmq_socket.h"

#include <zmq.h>

#include <cerrno>
#include <utility>

#include "messaging/tvo_error.h"

namespace tavro {

namespace {

std::string Code(int code) { return " (error code " + std::to_string(code) + ")"; }

}  // namespace

std::string socketTypeName(int type) {
  static const char* const names[] = {"PAIR",  "PUBLISHER", "SUBSCRIBER", "REQUEST",
                                      "REPLY", "DEALER",    "ROUTER",     "PULL",
                                      "PUSH",  "XPUB",      "XSUB"};
  if (type >= 0 && type <= 10) return names[type];
  return "UNKNOWN (" + std::to_string(type) + ")";
}

ZMQSocket::ZMQSocket(ZMQContextInterface& context, int type)
    : context_(&context), socket_(context.zmq_socket(type)) {
  if (socket_ != nullptr) return;
  const int code = context_->zmq_errno();
  if (code == EINVAL) {
    ThrowTvoText("Unable to create ZMQ socket; socket type " + std::to_string(type) +
                 " is invalid.");
  }
  if (code == EMFILE) {
    ThrowTvoText("Unable to create ZMQ " + socketTypeName(type) +
                 " socket; the socket limit has been reached.");
  }
  ThrowTvoText("Failed to create ZMQ " + socketTypeName(type) + " socket" + Code(code) + ".");
}

ZMQSocket::ZMQSocket(ZMQSocket&& other) noexcept
    : context_(other.context_), socket_(std::exchange(other.socket_, nullptr)) {}

ZMQSocket& ZMQSocket::operator=(ZMQSocket&& other) noexcept {
  if (this != &other) {
    Close();
    context_ = other.context_;
    socket_ = std::exchange(other.socket_, nullptr);
  }
  return *this;
}

ZMQSocket::~ZMQSocket() { Close(); }

void ZMQSocket::Close() noexcept {
  if (socket_ == nullptr) return;
  const int zero = 0;
  context_->zmq_setsockopt(socket_, ZMQ_LINGER, &zero, sizeof zero);
  context_->zmq_close(socket_);
  socket_ = nullptr;
}

void ZMQSocket::Bind(const std::string& endpoint) {
  if (context_->zmq_bind(socket_, endpoint.c_str()) == 0) return;
  const int code = context_->zmq_errno();
  const std::string prefix = "Unable to bind ZMQ socket to endpoint '" + endpoint + "'; ";
  switch (code) {
    case ENODEV:
      ThrowTvoText(prefix + "no such interface.");
    case EINVAL:
      ThrowTvoText(prefix + "the endpoint is invalid.");
    case EADDRINUSE:
      ThrowTvoText(prefix + "the endpoint address is in use.");
    case EADDRNOTAVAIL:
      ThrowTvoText(prefix + "the endpoint address is not local.");
    case EPROTONOSUPPORT:
      ThrowTvoText(prefix + "the protocol is not supported.");
    case ENOCOMPATPROTO:
      ThrowTvoText(prefix + "the protocol is incompatible with the socket type.");
    default:
      ThrowTvoText(prefix + "unexpected error" + Code(code) + ".");
  }
}

void ZMQSocket::Connect(const std::string& endpoint) {
  if (context_->zmq_connect(socket_, endpoint.c_str()) == 0) return;
  const int code = context_->zmq_errno();
  const std::string prefix = "Unable to connect socket to endpoint '" + endpoint + "'; ";
  switch (code) {
    case EINVAL:
      ThrowTvoText(prefix + "the endpoint is invalid.");
    case EPROTONOSUPPORT:
      ThrowTvoText(prefix + "the protocol is unsupported.");
    case ENOCOMPATPROTO:
      ThrowTvoText(prefix + "the protocol is incompatible with this socket type.");
    default:
      ThrowTvoText(prefix + "an unexpected error ocurred" + Code(code) + ".");
  }
}

void ZMQSocket::Monitor(const std::string& endpoint, int events) {
  if (context_->zmq_socket_monitor(socket_, endpoint.c_str(), events) == 0) return;
  ThrowTvoText("Unable to monitor socket for the requested events; an unexpected error occurred" +
               Code(context_->zmq_errno()) + ".");
}

void ZMQSocket::SetOption(int option, int value) {
  if (context_->zmq_setsockopt(socket_, option, &value, sizeof value) == 0) return;
  const int code = context_->zmq_errno();
  const std::string prefix = "Unable to set socket option " + std::to_string(option) + "; ";
  if (code == EINVAL)
    ThrowTvoText(prefix + "either the name is unknown or it does not accept an integer value.");
  ThrowTvoText(prefix + "an unexpected error occurred" + Code(code) + ".");
}

void ZMQSocket::SetOption(int option, const std::string& value) {
  if (context_->zmq_setsockopt(socket_, option, value.data(), value.size()) == 0) return;
  const int code = context_->zmq_errno();
  const std::string prefix = "Unable to set socket option " + std::to_string(option) + "; ";
  if (code == EINVAL)
    ThrowTvoText(prefix + "either the name is unknown or it does not accept a string value.");
  ThrowTvoText(prefix + "an unexpected error occurred" + Code(code) + ".");
}

void ZMQSocket::Send(const ZMQMessage& message, int flags) {
  if (context_->zmq_msg_send(message.Handle(), socket_, flags) >= 0) return;
  const int code = context_->zmq_errno();
  throw ZeroMQException("Unable to send message due to an unexpected error" + Code(code) +
                            " (calling function zmq_msg_send).",
                        code);
}

ZMQMessage ZMQSocket::Receive(int flags) {
  ZMQMessage message;
  if (context_->zmq_msg_recv(message.Handle(), socket_, flags) < 0) {
    ThrowTvoText("Unable to receive message due to an unexpected error" +
                 Code(context_->zmq_errno()) + ".");
  }
  return message;
}

void* ZMQSocket::Release() {
  void* handle = socket_;
  socket_ = nullptr;
  return handle;
}

}  // namespace tavro
