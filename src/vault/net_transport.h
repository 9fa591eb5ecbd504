#pragma once

#include <cstdint>
#include <memory>

// Byte transports of the vault connection: each moves one whole packet at a
// time, framed by its first four bytes (the packet's total length,
// big-endian), over a connected socket. A transport and its socket are used
// by the connection's one thread.

// The failure of a byte transport, thrown by value.
//   100 send: fewer than 4 bytes (count: the length)
//   101 send: the write failed or was short (count: its result)
//   102 receive: reading the length failed (count: the result, -999 time-out)
//   103 receive: closed while reading the length (count: bytes read)
//   104 receive: length below 5 or above the buffer (count: the length)
//   105 receive: reading the rest failed (count: the result, -999 time-out)
//   106 receive: closed while reading the rest (count: bytes read)
//   107 enciphering send: the inner transport sent fewer bytes (second
//       value: bytes sent; count: the length)
class TransportError {
 public:
  TransportError(int32_t code, int32_t systemError, int32_t count)
      : code_(code), systemError_(systemError), count_(count) {}
  int32_t getErrorCode() const { return code_; }
  int32_t getSystemError() const { return systemError_; }
  int32_t getCount() const { return count_; }

 private:
  int32_t code_;
  int32_t systemError_;
  int32_t count_;
};

// Result of a socket read whose wait ran out.
inline constexpr int kSocketTimedOut = -999;

// A connected socket shared between the transports that use it; the last
// holder closes it.
class VSocket {
 public:
  virtual ~VSocket() = default;
  // One send of all bytes: the count sent, or a negative value.
  virtual int sendBytes(const void* data, int length) = 0;
  // Waits until readable (at most `timeoutSeconds`, negative: no limit),
  // then one read of at most `length` bytes: the count, 0 when the peer
  // closed, kSocketTimedOut, or a negative error.
  virtual int recvBytes(void* buffer, int length, int timeoutSeconds) = 0;
  // The socket error stored by the last failing call.
  virtual int getLastError() const = 0;
  virtual int close() = 0;
  virtual int getDescriptor() const = 0;
};

// Where a received packet goes: asked once for room of the packet's total
// length, as soon as the length prefix is read and accepted.
class ReceiveRoom {
 public:
  virtual unsigned char* room(int totalLength) = 0;

 protected:
  ~ReceiveRoom() = default;
};

class NetTransport {
 public:
  virtual ~NetTransport() = default;
  // Sends one whole packet; returns its length. Throws TransportError.
  virtual int tcpSend(const void* data, int length) = 0;
  // Receives one whole packet into the buffer, length prefix included;
  // returns its total length. Throws TransportError.
  virtual int tcpRecv(void* buffer, int bufferLength, int timeoutSeconds) = 0;
  // Receives one whole packet of at most `maxLength` bytes into the room
  // `into` gives for its length; returns that length. Fails as tcpRecv does
  // with a buffer of `maxLength` bytes. This one receives through tcpRecv
  // and copies; transports that can read the prefix first read in place.
  virtual int tcpRecvPacket(ReceiveRoom& into, int maxLength, int timeoutSeconds);
  // Binds the transport to another socket; 1.
  virtual int setSocket(std::shared_ptr<VSocket> socket) = 0;
  // The socket in use, owned by the transport.
  virtual VSocket* getSocket() = 0;
  // True when the transport protects the bytes itself.
  virtual bool isSecure() = 0;
  // The transport under any enciphering layer: control packets of a
  // reconnection go through it, never through the session cipher.
  virtual NetTransport* baseTransport() { return this; }
  // Bytes already received and held by the transport, which the socket no
  // longer shows as readable.
  virtual int bufferedBytes() { return 0; }
};
