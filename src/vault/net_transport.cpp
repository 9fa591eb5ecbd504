#include "vault/net_transport.h"

#include <cstring>
#include <memory>

int NetTransport::tcpRecvPacket(ReceiveRoom& into, int maxLength, int timeoutSeconds) {
  std::unique_ptr<unsigned char[]> scratch(new unsigned char[maxLength > 0 ? maxLength : 1]);
  const int length = tcpRecv(scratch.get(), maxLength, timeoutSeconds);
  if (length > 0) std::memcpy(into.room(length), scratch.get(), static_cast<size_t>(length));
  return length;
}
