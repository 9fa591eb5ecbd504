#pragma once

#include <climits>

#include "vault/net_transport.h"

// A connected socket descriptor of the socket layer ("no socket" is -1).
// Closed (shut down both ways) by `close` or the destructor.
class NetxxxSocket : public VSocket {
 public:
  explicit NetxxxSocket(int descriptor) : descriptor_(descriptor) {}
  ~NetxxxSocket() override;
  NetxxxSocket(const NetxxxSocket&) = delete;
  NetxxxSocket& operator=(const NetxxxSocket&) = delete;

  // Without a socket -1. A short or failed send stores the last error.
  int sendBytes(const void* data, int length) override;
  // Without a socket -1. A failed wait stores the error and returns -1. A
  // read of some bytes with a time-out other than 0 waits inside the read,
  // under the socket's receive time-out (SO_RCVTIMEO), which it keeps at
  // the last such time-out; a wait alone (length 0) polls.
  int recvBytes(void* buffer, int length, int timeoutSeconds) override;
  int getLastError() const override { return lastError_; }
  // Without a socket -1; else 0, or -1 with the error stored.
  int close() override;
  int getDescriptor() const override { return descriptor_; }

 private:
  // Sets the socket's receive time-out unless it is set already; false
  // when the descriptor does not block or the time-out cannot be set.
  bool WaitsInRead(int timeoutSeconds);

  int descriptor_;
  int lastError_ = 0;
  // The receive time-out the socket has, in seconds (negative: none);
  // INT_MIN before one is set.
  int readTimeoutSeconds_ = INT_MIN;
};
