#include "vault/netxxx_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/socket_library.h"

NetxxxSocket::~NetxxxSocket() { close(); }

int NetxxxSocket::sendBytes(const void* data, int length) {
  if (descriptor_ < 0) return -1;
  ssize_t sent;
  do {
    // A peer that closed must give an error, not a signal that ends the process.
    sent = ::send(descriptor_, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != length)
    lastError_ = sent < 0 ? platform::recordSocketErrno() : platform::lastSocketError();
  return static_cast<int>(sent);
}

int NetxxxSocket::recvBytes(void* buffer, int length, int timeoutSeconds) {
  if (descriptor_ < 0) return -1;
  ssize_t received;
  // Bytes already there are taken at once: the wait would only cost a call.
  if (length > 0) {
    do {
      received = ::recv(descriptor_, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      if (received != length)
        lastError_ = received < 0 ? platform::recordSocketErrno() : platform::lastSocketError();
      return static_cast<int>(received);
    }
  }
  const int waitMs = timeoutSeconds < 0                 ? -1
                     : timeoutSeconds >= INT_MAX / 1000 ? INT_MAX
                                                        : timeoutSeconds * 1000;
  pollfd entry{descriptor_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, waitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    lastError_ = platform::recordSocketErrno();
    return -1;
  }
  if (ready == 0) return kSocketTimedOut;
  do {
    received = ::recv(descriptor_, buffer, static_cast<size_t>(length), 0);
  } while (received < 0 && errno == EINTR);
  if (received != length)
    lastError_ = received < 0 ? platform::recordSocketErrno() : platform::lastSocketError();
  return static_cast<int>(received);
}

int NetxxxSocket::close() {
  if (descriptor_ < 0) return -1;
  ::shutdown(descriptor_, SHUT_RDWR);
  const int result = ::close(descriptor_);
  descriptor_ = -1;
  if (result != 0) {
    lastError_ = platform::recordSocketErrno();
    return -1;
  }
  return 0;
}
