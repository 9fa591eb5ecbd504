#include "vault/packet_factory.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "csl/agent_hooks.h"
#include "csl/agent_registry.h"
#include "csl/v_error.h"
#include "vault/packet.h"
#include "vault/socket_helpers.h"

uint32_t getPacketStoreCapacity() {
  static const uint32_t capacity = [] {
    int32_t window = 0;
    if (auto access = csl::taskDataAccess()) {
      window = static_cast<int32_t>(
          std::strtol(access->getStdString(kWindowSizeKey).c_str(), nullptr, 10));
    }
    if (window <= 0) readAgentRegistryInt(kAgentTcpWindowSize, window, kDefaultAgentTcpWindowSize);
    return packetStoreCapacityFor(window);
  }();
  return capacity;
}

uint32_t packetStoreCapacityFor(int32_t window) {
  const int32_t blocks = std::max<int32_t>(15, window / 33188);
  return static_cast<uint32_t>(15 * blocks);
}

PacketFactory::PacketFactory(Keeping keeping)
    : slots_(getPacketStoreCapacity()), keeping_(keeping) {}

PacketFactory::~PacketFactory() = default;

const std::shared_ptr<Packet>& PacketFactory::at(size_t fromOldest) const {
  return slots_[(oldest_ + fromOldest) % slots_.size()];
}

// Held numbers follow each other, so the oldest follows from the newest.
uint32_t PacketFactory::oldestNumber() const { return last_ - static_cast<uint32_t>(count_) + 1; }

void PacketFactory::store(const std::shared_ptr<Packet>& packet, uint32_t flags) {
  const uint32_t number = packet->pckNo();
  if (number == last_) return;
  if (number != last_ + 1) {
    throw tracedI18NError(
        __FILE__, "PacketFactory::store", __LINE__,
        VI18NConnError(I18NMessage::Parameter(number), I18NMessage::Parameter(last_ + 1)));
  }
  std::shared_ptr<Packet> kept = packet;
  if (packet->pckHdrLen() > static_cast<uint32_t>(Packet::kHeaderLength)) {
    int32_t length = 0;
    const unsigned char* payload = packet->payload(length);
    kept = std::make_shared<Packet>(Packet::create(payload, length, number, flags, nullptr, 0));
  }
  if (keeping_ == Keeping::NewestPacket && count_ > 0) {
    slots_[(oldest_ + count_ - 1) % slots_.size()].reset();
  }
  if (count_ == slots_.size()) {
    slots_[oldest_] = std::move(kept);
    oldest_ = (oldest_ + 1) % slots_.size();
  } else {
    slots_[(oldest_ + count_) % slots_.size()] = std::move(kept);
    ++count_;
  }
  last_ = number;
}

void PacketFactory::erase(uint32_t toPacketNumber) {
  if (count_ == 0 || toPacketNumber < oldestNumber()) return;
  const size_t drop =
      toPacketNumber >= last_ ? count_ : static_cast<size_t>(toPacketNumber - oldestNumber()) + 1;
  for (size_t i = 0; i < drop; ++i) {
    slots_[oldest_].reset();
    oldest_ = (oldest_ + 1) % slots_.size();
  }
  count_ -= drop;
  if (count_ == 0) oldest_ = 0;
}

bool PacketFactory::contains(uint32_t packetNumber) const {
  return count_ != 0 && oldestNumber() <= packetNumber && packetNumber <= last_;
}

std::shared_ptr<Packet> PacketFactory::getPacket(uint32_t packetNumber) const {
  if (!contains(packetNumber)) return nullptr;
  return at(packetNumber - oldestNumber());
}

std::shared_ptr<Packet> PacketFactory::lastPacket() const {
  return count_ == 0 ? nullptr : at(count_ - 1);
}

void PacketFactory::reset() {
  for (auto& slot : slots_) slot.reset();
  oldest_ = 0;
  count_ = 0;
  last_ = 0;
}
