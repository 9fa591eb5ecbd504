#include "patterns/win/sockets.h"

#include <unistd.h>

namespace patterns::win {

int Sockets::Bind(int socket, const sockaddr* address, socklen_t length) {
  return ::bind(socket, address, length);
}

int Sockets::CloseSocket(int socket) { return ::close(socket); }

void Sockets::FreeAddrInfo(addrinfo* list) { ::freeaddrinfo(list); }

int Sockets::GetAddrInfo(const char* node, const char* service, const addrinfo* hints,
                         addrinfo** result) {
  return ::getaddrinfo(node, service, hints, result);
}

int Sockets::GetNameInfo(const sockaddr* address, socklen_t length, char* host,
                         socklen_t hostLength, char* service, socklen_t serviceLength, int flags) {
  return ::getnameinfo(address, length, host, hostLength, service, serviceLength, flags);
}

int Sockets::Socket(int family, int type, int protocol) { return ::socket(family, type, protocol); }

}  // namespace patterns::win
