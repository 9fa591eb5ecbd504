#pragma once

#include <memory>

#include "vault/net_transport.h"

// Packets straight over the socket: one send per packet, received into the
// caller's buffer.
class TcpTransport : public NetTransport {
 public:
  explicit TcpTransport(std::shared_ptr<VSocket> socket) : socket_(std::move(socket)) {}

  int tcpSend(const void* data, int length) override;
  int tcpRecv(void* buffer, int bufferLength, int timeoutSeconds) override;
  int setSocket(std::shared_ptr<VSocket> socket) override {
    socket_ = std::move(socket);
    return 1;
  }
  VSocket* getSocket() override { return socket_.get(); }
  bool isSecure() override { return false; }

 private:
  std::shared_ptr<VSocket> socket_;
};

// The total length in a packet's first four bytes.
inline uint32_t packetLengthPrefix(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}
