#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Packet;

// The packets a PacketFactory holds: 15 x max(15, window / 33188), the
// window from task-data key 10330 when positive, else the registry value
// "AgentTcpWindowSize" (default 2097152: 945 packets). Computed once per
// process.
uint32_t getPacketStoreCapacity();
// The capacity for a window size: 15 packets per 33188 bytes, at least 225.
uint32_t packetStoreCapacityFor(int32_t window);

// The most recent numbered packets of one direction of a vault connection,
// in a circular buffer of fixed capacity that drops its oldest packet when
// full. Numbers must follow each other without gaps; all comparisons are
// unsigned. Used by the one thread that drives its connection.
class PacketFactory {
 public:
  // What the store keeps besides the numbers: every packet (for a resend
  // from any number), or only the newest (the received direction, whose
  // older packets are never sent again; their memory is reused at once).
  enum class Keeping { AllPackets, NewestPacket };

  explicit PacketFactory(Keeping keeping = Keeping::AllPackets);
  virtual ~PacketFactory();
  PacketFactory(const PacketFactory&) = delete;
  PacketFactory& operator=(const PacketFactory&) = delete;

  // The last stored number again: nothing. Any number but the next one:
  // VI18NConnError 8144 (the packet's number, the expected one), store
  // unchanged. A packet with a header extension is stored rebuilt without
  // it (CRCs by the flags); otherwise the packet itself is shared.
  void store(const std::shared_ptr<Packet>& packet, uint32_t flags);
  // Removes the packets up to and including that number; the last stored
  // number stays.
  void erase(uint32_t toPacketNumber);
  bool contains(uint32_t packetNumber) const;
  // A held packet; null when not held, or when the store keeps the newest
  // packet only and this is an older one.
  std::shared_ptr<Packet> getPacket(uint32_t packetNumber) const;
  std::shared_ptr<Packet> lastPacket() const;
  // Empties the store; 1 is the next number accepted.
  void reset();

  size_t size() const { return count_; }
  size_t capacity() const { return slots_.size(); }
  uint32_t lastStoredNumber() const { return last_; }

 private:
  const std::shared_ptr<Packet>& at(size_t fromOldest) const;
  uint32_t oldestNumber() const;

  std::vector<std::shared_ptr<Packet>> slots_;
  Keeping keeping_;
  size_t oldest_ = 0;  // slot of the oldest packet
  size_t count_ = 0;
  uint32_t last_ = 0;
};
