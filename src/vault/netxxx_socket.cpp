#include "vault/netxxx_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/socket_library.h"
#include "vault/reconnect_hook.h"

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
  // One read that waits under the socket's receive time-out: a wait by
  // poll costs a call more per read, and a try before it one more again
  // whenever the bytes are not there yet, as between request and answer.
  if (length > 0 && timeoutSeconds != 0 && WaitsInRead(timeoutSeconds)) {
    do {
      received = ::recv(descriptor_, buffer, static_cast<size_t>(length), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kSocketTimedOut;
    if (received != length)
      lastError_ = received < 0 ? platform::recordSocketErrno() : platform::lastSocketError();
    return static_cast<int>(received);
  }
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

bool NetxxxSocket::WaitsInRead(int timeoutSeconds) {
  if (timeoutSeconds == readTimeoutSeconds_) return true;
  // A descriptor set not to block would answer at once instead of waiting.
  const int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return false;
  // Zero is no limit to the socket; a negative time-out asks for none.
  timeval limit{timeoutSeconds < 0 ? 0 : timeoutSeconds, 0};
  if (::setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return false;
  readTimeoutSeconds_ = timeoutSeconds;
  return true;
}

int NetxxxSocket::close() {
  if (descriptor_ < 0) return -1;
  ::shutdown(descriptor_, SHUT_RDWR);
  const int result = releaseVaultSocket(descriptor_);
  descriptor_ = -1;
  if (result != 0) {
    lastError_ = platform::recordSocketErrno();
    return -1;
  }
  return 0;
}
