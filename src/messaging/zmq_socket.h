#pragma once

#include <string>

#include "messaging/tavro_export.h"
#include "messaging/zmq_context.h"
#include "messaging/zmq_message.h"

namespace tavro {

// The name of a libzmq socket type for messages ("UNKNOWN (n)" otherwise).
TAVRO_API std::string socketTypeName(int type);

// Owns one socket handle until closed or released; movable, not copyable.
// Used by one thread at a time; every failure is thrown as VI18NError
// 118/8383 (a failed Send as ZeroMQException).
class TAVRO_API ZMQSocket {
 public:
  ZMQSocket(ZMQContextInterface& context, int type);
  ZMQSocket(const ZMQSocket&) = delete;
  ZMQSocket& operator=(const ZMQSocket&) = delete;
  ZMQSocket(ZMQSocket&& other) noexcept;
  ZMQSocket& operator=(ZMQSocket&& other) noexcept;
  ~ZMQSocket();

  // Closes the handle with linger 0, so that the context can end at once;
  // closing again does nothing.
  void Close() noexcept;

  void Bind(const std::string& endpoint);
  void Connect(const std::string& endpoint);
  void Monitor(const std::string& endpoint, int events);
  void SetOption(int option, int value);
  void SetOption(int option, const std::string& value);
  // On success libzmq has taken the message's content.
  void Send(const ZMQMessage& message, int flags);
  ZMQMessage Receive(int flags);
  // The caller becomes responsible for closing the handle.
  void* Release();
  void* Handle() const { return socket_; }

 private:
  ZMQContextInterface* context_;
  void* socket_;
};

// Names a socket without owning it: what the message pump hands out for a
// socket it took over. Copies freely; closes nothing, and after the socket is
// closed it only compares.
class SocketRef {
 public:
  SocketRef() = default;
  explicit SocketRef(const ZMQSocket& socket) : handle_(socket.Handle()) {}

  explicit operator bool() const { return handle_ != nullptr; }
  // For the pump's own thread while the pump serves the socket.
  void* Handle() const { return handle_; }
  friend bool operator==(SocketRef, SocketRef) = default;

 private:
  friend class ZMQMessagePump;
  explicit SocketRef(void* handle) : handle_(handle) {}

  void* handle_ = nullptr;
};

}  // namespace tavro
