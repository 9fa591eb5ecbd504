#pragma once

#include <cstddef>

#include "messaging/tavro_export.h"

struct zmq_msg_t;
struct zmq_pollitem_t;

namespace tavro {

// Every context and socket call goes through here, so a test can replace
// libzmq. Each operation passes its arguments to the libzmq function of the
// same name and returns its result unchanged. Thread-safe as libzmq is.
class TAVRO_API ZMQContextInterface {
 public:
  virtual int zmq_bind(void* socket, const char* endpoint) = 0;
  virtual int zmq_close(void* socket) = 0;
  virtual int zmq_connect(void* socket, const char* endpoint) = 0;
  virtual int zmq_errno() = 0;
  virtual int zmq_getsockopt(void* socket, int option, void* value, std::size_t* length) = 0;
  virtual int zmq_msg_send(zmq_msg_t* message, void* socket, int flags) = 0;
  virtual int zmq_msg_recv(zmq_msg_t* message, void* socket, int flags) = 0;
  virtual int zmq_poll(zmq_pollitem_t* items, int count, long timeout) = 0;
  virtual int zmq_setsockopt(void* socket, int option, const void* value, std::size_t length) = 0;
  // A socket of the implementation's own context.
  virtual void* zmq_socket(int type) = 0;
  virtual int zmq_socket_monitor(void* socket, const char* endpoint, int events) = 0;

 protected:
  ~ZMQContextInterface() = default;
};

// One libzmq context per process.
class TAVRO_API ZMQContext : public ZMQContextInterface {
 public:
  ZMQContext();
  ZMQContext(const ZMQContext&) = delete;
  ZMQContext& operator=(const ZMQContext&) = delete;

  int zmq_bind(void* socket, const char* endpoint) override;
  int zmq_close(void* socket) override;
  int zmq_connect(void* socket, const char* endpoint) override;
  int zmq_errno() override;
  int zmq_getsockopt(void* socket, int option, void* value, std::size_t* length) override;
  int zmq_msg_send(zmq_msg_t* message, void* socket, int flags) override;
  int zmq_msg_recv(zmq_msg_t* message, void* socket, int flags) override;
  int zmq_poll(zmq_pollitem_t* items, int count, long timeout) override;
  int zmq_setsockopt(void* socket, int option, const void* value, std::size_t length) override;
  void* zmq_socket(int type) override;
  int zmq_socket_monitor(void* socket, const char* endpoint, int events) override;
  virtual ~ZMQContext();

 private:
  void* handle_;
};

}  // namespace tavro
