#include "vault/packet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PACKET_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define PACKET_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define PACKET_POOL_POISON(p, n) ((void)(p), (void)(n))
#define PACKET_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "cipher/crc.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace packet_codec {

constexpr int kSeverityWarning = 2;
constexpr int kSeverityError = 3;

void putWord(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value >> 24);
  at[1] = static_cast<unsigned char>(value >> 16);
  at[2] = static_cast<unsigned char>(value >> 8);
  at[3] = static_cast<unsigned char>(value);
}

uint32_t getWord(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// One calculator for the whole process, released at exit.
const CrcCalculator* packetCrc() {
  static const std::unique_ptr<CrcCalculator, void (*)(void*)> calculator(crc_create(1), std::free);
  if (calculator == nullptr) throw std::bad_alloc();
  return calculator.get();
}

uint32_t crcOf(const unsigned char* bytes, uint32_t length) {
  return crc_compute(packetCrc(), bytes, length, 0xFFFFFFFFu);
}

// Copies `length` bytes and returns their checksum as crcOf would (0 when
// not summed).
uint32_t copySummed(unsigned char* to, const unsigned char* from, uint32_t length, bool sum) {
  constexpr uint32_t kPiece = 16 * 1024;
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = std::min(kPiece, length - done);
    std::memcpy(to + done, from + done, n);
    if (sum) crc = crc_compute(packetCrc(), to + done, n, crc);
    done += n;
  }
  return sum ? crc : 0;
}

// Freed packet buffers by size class (multiples of 4 KiB up to the largest
// received packet), kept for the next packets. The stores release a third of
// their packets at once, so up to as many bytes as packets hold now are kept
// (at least kMinKeptBytes); once the packets are gone the surplus is freed.
class RecycledBuffers {
 public:
  static constexpr size_t kGranule = 4096;
  static constexpr size_t kLargest =
      (Packet::kMaxReceiveLength + kGranule - 1) / kGranule * kGranule;
  static constexpr size_t kMinKeptBytes = size_t{64} << 20;

  static RecycledBuffers& instance() {
    // Never destroyed: packets in static stores may be released after exit
    // handlers have run.
    static RecycledBuffers* const buffers = new RecycledBuffers;
    return *buffers;
  }

  static size_t capacityFor(size_t length) {
    return length == 0 ? kGranule : (length + kGranule - 1) / kGranule * kGranule;
  }

  unsigned char* take(size_t capacity) {
    if (capacity <= kLargest) {
      std::lock_guard lock(mutex_);
      liveBytes_ += capacity;
      auto& kept = free_[capacity / kGranule];
      if (!kept.empty()) {
        unsigned char* bytes = kept.back();
        kept.pop_back();
        keptBytes_ -= capacity;
        PACKET_POOL_UNPOISON(bytes, capacity);
        return bytes;
      }
    }
    return new unsigned char[capacity];
  }

  void give(unsigned char* bytes, size_t capacity) {
    if (capacity <= kLargest) {
      std::lock_guard lock(mutex_);
      liveBytes_ -= capacity;
      const size_t limit = std::max(kMinKeptBytes, liveBytes_);
      if (keptBytes_ + capacity <= limit) {
        PACKET_POOL_POISON(bytes, capacity);
        free_[capacity / kGranule].push_back(bytes);
        keptBytes_ += capacity;
        return;
      }
      // Fewer packets alive than buffers kept: free the largest kept ones.
      for (size_t index = kLargest / kGranule; keptBytes_ > limit && index > 0; --index) {
        while (keptBytes_ > limit && !free_[index].empty()) {
          unsigned char* surplus = free_[index].back();
          free_[index].pop_back();
          keptBytes_ -= index * kGranule;
          PACKET_POOL_UNPOISON(surplus, index * kGranule);
          delete[] surplus;
        }
      }
    }
    delete[] bytes;
  }

 private:
  std::mutex mutex_;
  std::vector<unsigned char*> free_[kLargest / kGranule + 1];
  size_t keptBytes_ = 0;
  size_t liveBytes_ = 0;  // in packets now, of the sizes kept here
};

[[noreturn]] void raisePacketError(const char* function, int line, int number, int severity) {
  throw tracedI18NError(__FILE__, function, line,
                        VI18NConnError(number, severity, VI18NConnError::kNoClass));
}

}  // namespace packet_codec

void PacketBufferRelease::operator()(unsigned char* bytes) const {
  packet_codec::RecycledBuffers::instance().give(bytes, capacity);
}

void Packet::allocate(size_t length) {
  const size_t capacity = packet_codec::RecycledBuffers::capacityFor(length);
  buffer_ = std::unique_ptr<unsigned char[], PacketBufferRelease>(
      packet_codec::RecycledBuffers::instance().take(capacity), PacketBufferRelease{capacity});
}

Packet Packet::create(const void* payload, int32_t payloadLength, uint32_t packetNumber,
                      uint32_t flags, const void* extension, uint32_t extensionLength) {
  using namespace packet_codec;
  if (payloadLength < 0)
    raisePacketError("Packet::create", __LINE__, msg::kPacketNegativePayload, kSeverityError);
  if (extensionLength % 4 != 0)
    raisePacketError("Packet::create", __LINE__, msg::kPacketBadExtensionLength, kSeverityError);
  const uint64_t headerLength = kHeaderLength + static_cast<uint64_t>(extensionLength);
  const uint64_t total = headerLength + static_cast<uint64_t>(payloadLength);
  if (total > INT32_MAX)
    raisePacketError("Packet::create", __LINE__, msg::kPacketNegativePayload, kSeverityError);
  const auto* payloadBytes = static_cast<const unsigned char*>(payload);

  Packet packet;
  packet.length_ = static_cast<int32_t>(total);
  packet.allocate(static_cast<size_t>(total));
  unsigned char* b = packet.buffer_.get();
  // The payload is summed a piece at a time as it is copied, while the
  // cache still holds each piece: one pass over the caller's bytes.
  const uint32_t payloadCrc =
      copySummed(b + headerLength, payloadBytes, static_cast<uint32_t>(payloadLength),
                 (flags & PCK_COMPUTE_CRC) != 0);
  putWord(b, static_cast<uint32_t>(total));
  putWord(b + 4, static_cast<uint32_t>(headerLength));
  putWord(b + 8, packetNumber);
  putWord(b + 12, 1);
  putWord(b + 16, payloadCrc);
  putWord(b + 20, 0);
  if (extensionLength > 0) std::memcpy(b + kHeaderLength, extension, extensionLength);
  if ((flags & PCK_COMPUTE_CRC) != 0)
    putWord(b + 20, crcOf(b, static_cast<uint32_t>(headerLength)));
  return packet;
}

Packet::Packet(const void* bytes, int32_t length, uint32_t flags) {
  if (length < kHeaderLength) {
    throw std::invalid_argument("The provided packet does not contain a complete packet header.");
  }
  allocate(static_cast<size_t>(length));
  std::memcpy(buffer_.get(), bytes, static_cast<size_t>(length));
  length_ = length;
  checkReceived(flags);
}

void Packet::checkReceived(uint32_t flags) {
  using namespace packet_codec;
  const unsigned char* in = buffer_.get();
  const uint32_t headerLength = getWord(in + 4);
  const uint32_t total = getWord(in);
  // A header that claims more than was received, or a total below the
  // header, would have the payload and CRC code read outside the packet.
  if (headerLength < static_cast<uint32_t>(kHeaderLength) || headerLength % 4 != 0 ||
      headerLength > static_cast<uint32_t>(length_) || total < headerLength) {
    raisePacketError("Packet::Packet", __LINE__, msg::kPacketHeaderDamaged, kSeverityWarning);
  }
  if ((flags & PCK_CHECK_CRC) == 0) return;
  const uint32_t payloadCrc = getWord(in + 16);
  if (payloadCrc != 0 && total == static_cast<uint32_t>(length_) &&
      crcOf(in + headerLength, static_cast<uint32_t>(length_) - headerLength) != payloadCrc) {
    raisePacketError("Packet::Packet", __LINE__, msg::kPacketPayloadChecksum, kSeverityWarning);
  }
  if (getWord(in + 20) == 0)
    raisePacketError("Packet::Packet", __LINE__, msg::kPacketHeaderChecksumMissing,
                     kSeverityWarning);
  if (!isHeaderCRCOK())
    raisePacketError("Packet::Packet", __LINE__, msg::kPacketHeaderDamaged, kSeverityWarning);
}

unsigned char* PacketRoom::room(int totalLength) {
  packet_.allocate(static_cast<size_t>(totalLength > 0 ? totalLength : 0));
  packet_.length_ = totalLength;
  return packet_.buffer_.get();
}

Packet PacketRoom::take(int32_t length, uint32_t flags) {
  if (!packet_.buffer_ || length < Packet::kHeaderLength || length > packet_.length_) {
    throw std::invalid_argument("The provided packet does not contain a complete packet header.");
  }
  packet_.length_ = length;
  packet_.checkReceived(flags);
  return std::move(packet_);
}

Packet::Packet(Packet&& other) noexcept
    : buffer_(std::move(other.buffer_)), length_(other.length_) {
  other.length_ = 0;
}

Packet& Packet::operator=(Packet&& other) noexcept {
  buffer_ = std::move(other.buffer_);
  length_ = other.length_;
  other.length_ = 0;
  return *this;
}

Packet::~Packet() = default;

uint32_t Packet::word(int32_t offset) const {
  return length_ >= offset + 4 ? packet_codec::getWord(buffer_.get() + offset) : 0;
}

const unsigned char* Packet::payload(int32_t& length) const {
  const uint32_t headerLength = pckHdrLen();
  length = length_ - static_cast<int32_t>(headerLength);
  return buffer_.get() + headerLength;
}

bool Packet::isHeaderCRCOK() {
  unsigned char* field = buffer_.get() + 20;
  const uint32_t stored = packet_codec::getWord(field);
  packet_codec::putWord(field, 0);
  const uint32_t computed = packet_codec::crcOf(buffer_.get(), pckHdrLen());
  packet_codec::putWord(field, stored);
  return computed == stored;
}

HeaderExtension::HeaderExtension(PacketAckHandler& owner, uint32_t extensionLength,
                                 const unsigned char* bytes)
    : owner_(owner) {
  for (uint32_t used = 0; extensionLength - used >= 8 && used < extensionLength; used += 8) {
    const Entry entry{packet_codec::getWord(bytes + used), packet_codec::getWord(bytes + used + 4)};
    entries_.push_back(entry);
    if (entry.code == AH_LAST_RECVD) {
      owner_.throttleOnAck(entry.value);
      owner_.releaseAckedSentPackets(entry.value);
    } else if (entry.code == AH_ACK) {
      owner_.releaseAckedReceivedPackets();
    }
  }
}

bool HeaderExtension::append(uint32_t code, uint32_t value) {
  if (entries_.size() >= kMaxSendEntries) return false;
  entries_.push_back(Entry{code, value});
  return true;
}

std::vector<unsigned char> HeaderExtension::bytes() const {
  std::vector<unsigned char> out(entries_.size() * 8);
  for (size_t i = 0; i < entries_.size(); ++i) {
    packet_codec::putWord(out.data() + i * 8, entries_[i].code);
    packet_codec::putWord(out.data() + i * 8 + 4, entries_[i].value);
  }
  return out;
}

#undef PACKET_POOL_POISON
#undef PACKET_POOL_UNPOISON
