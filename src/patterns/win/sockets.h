#pragma once

#include "patterns/sockets_interface.h"

namespace patterns::win {

// The BSD socket calls. Sockets need no library start-up here.
class Sockets : public SocketsInterface {
 public:
  int Bind(int socket, const sockaddr* address, socklen_t length) override;
  int CloseSocket(int socket) override;
  void FreeAddrInfo(addrinfo* list) override;
  int GetAddrInfo(const char* node, const char* service, const addrinfo* hints,
                  addrinfo** result) override;
  int GetNameInfo(const sockaddr* address, socklen_t length, char* host, socklen_t hostLength,
                  char* service, socklen_t serviceLength, int flags) override;
  int Socket(int family, int type, int protocol) override;
};

}  // namespace patterns::win
