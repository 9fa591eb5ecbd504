#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vault/net_transport.h"

// The numbered transport packet of the vault connection. Wire layout, every
// word a big-endian unsigned 32-bit number:
//   0  total length (header, extension and payload)
//   4  header length (24 + extension length, a multiple of 4)
//   8  packet number
//   12 reserved, 1 when sent
//   16 payload CRC (0 when CRCs are off)
//   20 header CRC over bytes 0 .. header length - 1 with this field 0
//   24 header extension: 8-byte entries (code, value)
//   header length: payload
// Both CRCs are the reflected CRC-32 register from 0xFFFFFFFF without final
// XOR. A packet is used by one thread at a time.

// Packet flags.
inline constexpr uint32_t PCK_COMPUTE_CRC = 1;
inline constexpr uint32_t PCK_CHECK_CRC = 2;

// Reserved packet numbers.
inline constexpr uint32_t PCKNO_EXCEPTION = 0xFFFFFFFFu;
inline constexpr uint32_t PCKNO_QUERY_AFTER_SEND_FAIL = 0xFFFFFFFEu;
inline constexpr uint32_t PCKNO_QUERY_AFTER_RECV_FAIL = 0xFFFFFFFDu;

// Header extension entry codes.
inline constexpr uint32_t AH_ASK_LAST_SENT = 0;
inline constexpr uint32_t AH_LAST_SENT = 1;
inline constexpr uint32_t AH_LAST_RECVD = 2;
inline constexpr uint32_t AH_ACK = 3;

// Returns a packet's bytes to the process's recycled buffers. Packets are
// held by the hundreds in the stores of each direction; handing their memory
// straight back to the allocator had every new packet fault in fresh pages.
struct PacketBufferRelease {
  size_t capacity = 0;
  void operator()(unsigned char* bytes) const;
};

class Packet {
 public:
  static constexpr int32_t kHeaderLength = 24;
  // The largest packet the client receives.
  static constexpr int32_t kMaxReceiveLength = 143360;

  // A packet to send. The extension bytes are in network order already.
  // Throws VI18NConnError 8135 for a negative payload length, 8136 for an
  // extension length that is not a multiple of 4.
  static Packet create(const void* payload, int32_t payloadLength, uint32_t packetNumber,
                       uint32_t flags, const void* extension, uint32_t extensionLength);

  // A received packet: the bytes are copied. Fewer than 24 bytes throw
  // std::invalid_argument; a header length below 24, not a multiple of 4 or
  // beyond the bytes, or a total length below it, throws VI18NConnError 8141.
  // With PCK_CHECK_CRC: 8139 payload CRC, 8140 header CRC field 0, 8141
  // header CRC differs.
  Packet(const void* bytes, int32_t length, uint32_t flags);

  Packet(Packet&& other) noexcept;
  Packet& operator=(Packet&& other) noexcept;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ~Packet();

  uint32_t pckLen() const { return word(0); }
  uint32_t pckHdrLen() const { return word(4); }
  uint32_t pckNo() const { return word(8); }

  // The first payload byte; `length` is set to the bytes after the header.
  const unsigned char* payload(int32_t& length) const;
  // The whole packet, for sending.
  const unsigned char* data() const { return buffer_.get(); }
  int32_t length() const { return length_; }

  // Recomputes the header CRC with its field zeroed for the time of the call;
  // the buffer is as before afterwards.
  bool isHeaderCRCOK();

 private:
  friend class PacketRoom;
  Packet() = default;
  uint32_t word(int32_t offset) const;
  // The checks of a received packet's bytes, in buffer_.
  void checkReceived(uint32_t flags);

  // Room for `length` bytes, from the recycled buffers when one fits.
  void allocate(size_t length);

  std::unique_ptr<unsigned char[], PacketBufferRelease> buffer_;
  int32_t length_ = 0;
};

// Room for one packet being received, taken from the recycled buffers once
// the transport knows its length, so the bytes land in the packet itself.
class PacketRoom final : public ReceiveRoom {
 public:
  unsigned char* room(int totalLength) override;
  // The packet of the `length` bytes received, checked as the copying
  // constructor checks its bytes (no room asked: std::invalid_argument).
  Packet take(int32_t length, uint32_t flags);

 private:
  Packet packet_;
};

// What a received extension asks of the connection manager that owns it.
class PacketAckHandler {
 public:
  virtual ~PacketAckHandler() = default;
  // An AH_LAST_RECVD entry: first the throttle, then the trim of the sent
  // packets, both with the entry's value.
  virtual void throttleOnAck(uint32_t lastReceived) = 0;
  virtual void releaseAckedSentPackets(uint32_t lastReceived) = 0;
  // An AH_ACK entry.
  virtual void releaseAckedReceivedPackets() = 0;
};

// The acknowledgement entries of one packet's header extension.
class HeaderExtension {
 public:
  struct Entry {
    uint32_t code;
    uint32_t value;
  };
  // A packet to send carries at most this many entries.
  static constexpr size_t kMaxSendEntries = 2;

  // An empty record for the next packet to send.
  explicit HeaderExtension(PacketAckHandler& owner) : owner_(owner) {}
  // A received extension: every whole 8-byte entry within the length is
  // kept and, in order, handed to the owner (codes 2 and 3); a shorter tail
  // is ignored.
  HeaderExtension(PacketAckHandler& owner, uint32_t extensionLength, const unsigned char* bytes);

  // Appends an entry to send; false (nothing added) when the record already
  // holds kMaxSendEntries, so callers append the answers first.
  bool append(uint32_t code, uint32_t value);

  const std::vector<Entry>& entries() const { return entries_; }
  // Bytes used: 8 per entry.
  uint32_t usedLength() const { return static_cast<uint32_t>(entries_.size() * 8); }
  // The entries in network order, as `Packet::create` takes them.
  std::vector<unsigned char> bytes() const;

 private:
  PacketAckHandler& owner_;
  std::vector<Entry> entries_;
};
