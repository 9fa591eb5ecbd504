#include "vault/tcp_transport.h"

#include <cstring>

int TcpTransport::tcpSend(const void* data, int length) {
  if (length < 4) throw TransportError(100, socket_->getLastError(), length);
  const int sent = socket_->sendBytes(data, length);
  if (sent != length) throw TransportError(101, socket_->getLastError(), sent);
  return length;
}

int TcpTransport::tcpRecv(void* buffer, int bufferLength, int timeoutSeconds) {
  FixedReceiveRoom room(buffer);
  return tcpRecvPacket(room, bufferLength, timeoutSeconds);
}

int TcpTransport::tcpRecvPacket(ReceiveRoom& into, int maxLength, int timeoutSeconds) {
  // The prefix is read aside, so a buffer too small for it is never written.
  unsigned char prefix[4];
  int have = 0;
  while (have < 4) {
    const int n = socket_->recvBytes(prefix + have, 4 - have, timeoutSeconds);
    if (n < 0) throw TransportError(102, socket_->getLastError(), n);
    if (n == 0) throw TransportError(103, socket_->getLastError(), have);
    have += n;
  }
  const uint32_t total = packetLengthPrefix(prefix);
  if (total <= 4 || maxLength < 0 || total > static_cast<uint32_t>(maxLength)) {
    throw TransportError(104, socket_->getLastError(), static_cast<int32_t>(total));
  }
  unsigned char* out = into.room(static_cast<int>(total));
  std::memcpy(out, prefix, 4);
  while (static_cast<uint32_t>(have) < total) {
    const int n = socket_->recvBytes(out + have, static_cast<int>(total) - have, timeoutSeconds);
    if (n < 0) throw TransportError(105, socket_->getLastError(), n);
    if (n == 0) throw TransportError(106, socket_->getLastError(), have);
    have += n;
  }
  return static_cast<int>(total);
}
