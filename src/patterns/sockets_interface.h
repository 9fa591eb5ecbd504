#pragma once

#include <netdb.h>
#include <sys/socket.h>

namespace patterns {

// The socket calls the framework makes, each passing its arguments
// unchanged to the system call of the same role and returning its result
// (so tests can replace them). Thread-safe.
class SocketsInterface {
 public:
  virtual int Bind(int socket, const sockaddr* address, socklen_t length) = 0;
  virtual int CloseSocket(int socket) = 0;
  virtual void FreeAddrInfo(addrinfo* list) = 0;
  virtual int GetAddrInfo(const char* node, const char* service, const addrinfo* hints,
                          addrinfo** result) = 0;
  virtual int GetNameInfo(const sockaddr* address, socklen_t length, char* host,
                          socklen_t hostLength, char* service, socklen_t serviceLength,
                          int flags) = 0;
  virtual int Socket(int family, int type, int protocol) = 0;

 protected:
  ~SocketsInterface() = default;
};

}  // namespace patterns
