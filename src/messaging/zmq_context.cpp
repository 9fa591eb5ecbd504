#include "messaging/zmq_context.h"

#include <zmq.h>

#include "messaging/tvo_error.h"
#include "messaging/zmq_hand_over.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
namespace {
char zmqContextHandOver;
}  // namespace
void tavro::ZmqHandOverSent() { __tsan_release(&zmqContextHandOver); }
void tavro::ZmqHandOverReceived() { __tsan_acquire(&zmqContextHandOver); }
#else
void tavro::ZmqHandOverSent() {}
void tavro::ZmqHandOverReceived() {}
#endif

namespace tavro {

ZMQContext::ZMQContext() : handle_(::zmq_ctx_new()) {
  if (handle_ == nullptr) ThrowTvoText("Failed to create ZMQ context");
}

ZMQContext::~ZMQContext() { ::zmq_ctx_destroy(handle_); }

int ZMQContext::zmq_bind(void* socket, const char* endpoint) {
  return ::zmq_bind(socket, endpoint);
}
int ZMQContext::zmq_close(void* socket) { return ::zmq_close(socket); }
int ZMQContext::zmq_connect(void* socket, const char* endpoint) {
  return ::zmq_connect(socket, endpoint);
}
int ZMQContext::zmq_errno() { return ::zmq_errno(); }
int ZMQContext::zmq_getsockopt(void* socket, int option, void* value, std::size_t* length) {
  return ::zmq_getsockopt(socket, option, value, length);
}
int ZMQContext::zmq_msg_send(zmq_msg_t* message, void* socket, int flags) {
  ZmqHandOverSent();
  return ::zmq_msg_send(message, socket, flags);
}
int ZMQContext::zmq_msg_recv(zmq_msg_t* message, void* socket, int flags) {
  const int received = ::zmq_msg_recv(message, socket, flags);
  if (received >= 0) ZmqHandOverReceived();
  return received;
}
int ZMQContext::zmq_poll(zmq_pollitem_t* items, int count, long timeout) {
  return ::zmq_poll(items, count, timeout);
}
int ZMQContext::zmq_setsockopt(void* socket, int option, const void* value, std::size_t length) {
  return ::zmq_setsockopt(socket, option, value, length);
}
void* ZMQContext::zmq_socket(int type) { return ::zmq_socket(handle_, type); }
int ZMQContext::zmq_socket_monitor(void* socket, const char* endpoint, int events) {
  return ::zmq_socket_monitor(socket, endpoint, events);
}

}  // namespace tavro
