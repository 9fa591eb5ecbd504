#pragma once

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
  // Without a socket -1. A failed wait stores the error and returns -1.
  int recvBytes(void* buffer, int length, int timeoutSeconds) override;
  int getLastError() const override { return lastError_; }
  // Without a socket -1; else 0, or -1 with the error stored.
  int close() override;
  int getDescriptor() const override { return descriptor_; }

 private:
  int descriptor_;
  int lastError_ = 0;
};
