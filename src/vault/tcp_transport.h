#pragma once

#include <memory>

#include "vault/net_transport.h"

// Packets straight over the socket: one send per packet; a received packet's
// prefix is read first, the rest straight into the room for it.
class TcpTransport : public NetTransport {
 public:
  explicit TcpTransport(std::shared_ptr<VSocket> socket) : socket_(std::move(socket)) {}

  int tcpSend(const void* data, int length) override;
  int tcpRecv(void* buffer, int bufferLength, int timeoutSeconds) override;
  int tcpRecvPacket(ReceiveRoom& into, int maxLength, int timeoutSeconds) override;
  int setSocket(std::shared_ptr<VSocket> socket) override {
    socket_ = std::move(socket);
    return 1;
  }
  VSocket* getSocket() override { return socket_.get(); }
  bool isSecure() override { return false; }

 private:
  std::shared_ptr<VSocket> socket_;
};

// A caller's buffer as the room for one received packet.
class FixedReceiveRoom final : public ReceiveRoom {
 public:
  explicit FixedReceiveRoom(void* buffer) : buffer_(static_cast<unsigned char*>(buffer)) {}
  unsigned char* room(int) override { return buffer_; }

 private:
  unsigned char* buffer_;
};

// The total length in a packet's first four bytes.
inline uint32_t packetLengthPrefix(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}
