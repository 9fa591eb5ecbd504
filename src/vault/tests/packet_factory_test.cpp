#include "vault/packet_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "vault/packet.h"
#include "vault/testing/vault_test_support.h"

namespace {

std::shared_ptr<Packet> numbered(uint32_t number, const std::string& payload = "p") {
  return std::make_shared<Packet>(Packet::create(
      payload.data(), static_cast<int32_t>(payload.size()), number, PCK_COMPUTE_CRC, nullptr, 0));
}

void storeRun(PacketFactory& store, uint32_t from, uint32_t to) {
  for (uint32_t n = from; n <= to; ++n) store.store(numbered(n), PCK_COMPUTE_CRC);
}

// The sequence error's two parameters, or empty when nothing was raised.
std::string sequenceError(PacketFactory& store, uint32_t number) {
  try {
    store.store(numbered(number), PCK_COMPUTE_CRC);
  } catch (const VI18NConnError& error) {
    const auto& parameters = error.GetMessage()->GetParameters();
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kPacketOutOfSequence);
    EXPECT_EQ(error.getConnErrorCode(), -65536);
    return parameters.at(0).GetText() + "," + parameters.at(1).GetText();
  }
  return "";
}

TEST(PacketFactoryTest, CapacityFromTheDefaultWindow) {
  // 15 x (2097152 / 33188) with no setting and no registry value.
  EXPECT_EQ(getPacketStoreCapacity(), 945u);
  EXPECT_EQ(PacketFactory().capacity(), 945u);
}

TEST(PacketFactoryTest, EdgeCases) {
  const uint32_t capacity = getPacketStoreCapacity();
  struct Row {
    const char* what;
    std::function<void(PacketFactory&)> check;
  };
  const Row rows[] = {
      {"a new store wants 1",
       [](PacketFactory& s) {
         EXPECT_EQ(sequenceError(s, 2), "2,1");
         EXPECT_EQ(s.size(), 0u);
         EXPECT_EQ(sequenceError(s, 1), "");
         EXPECT_TRUE(s.contains(1));
       }},
      {"a gap or a step back is refused, the store unchanged",
       [](PacketFactory& s) {
         storeRun(s, 1, 3);
         EXPECT_EQ(sequenceError(s, 5), "5,4");
         EXPECT_EQ(sequenceError(s, 2), "2,4");
         EXPECT_EQ(s.size(), 3u);
         EXPECT_EQ(s.lastStoredNumber(), 3u);
       }},
      {"the last number again changes nothing, even after an erase",
       [](PacketFactory& s) {
         storeRun(s, 1, 3);
         const auto third = s.getPacket(3);
         s.store(numbered(3, "other"), PCK_COMPUTE_CRC);
         EXPECT_EQ(s.getPacket(3), third);
         s.erase(3);
         s.store(numbered(3), PCK_COMPUTE_CRC);
         EXPECT_EQ(s.size(), 0u);
         EXPECT_EQ(sequenceError(s, 3), "");
       }},
      {"capacity + 1 drops the oldest",
       [capacity](PacketFactory& s) {
         storeRun(s, 1, capacity + 1);
         EXPECT_FALSE(s.contains(1));
         EXPECT_EQ(s.getPacket(1), nullptr);
         EXPECT_TRUE(s.contains(2));
         EXPECT_TRUE(s.contains(capacity + 1));
         EXPECT_EQ(s.getPacket(2)->pckNo(), 2u);
         EXPECT_EQ(s.getPacket(capacity + 1)->pckNo(), capacity + 1);
         EXPECT_EQ(s.lastPacket()->pckNo(), capacity + 1);
         EXPECT_EQ(s.size(), capacity);
       }},
      {"erase below the oldest does nothing",
       [](PacketFactory& s) {
         storeRun(s, 1, 10);
         s.erase(4);
         s.erase(2);
         EXPECT_EQ(s.size(), 6u);
         EXPECT_FALSE(s.contains(4));
         EXPECT_EQ(s.getPacket(5)->pckNo(), 5u);
       }},
      {"erase of the newest or above empties but keeps the number",
       [](PacketFactory& s) {
         storeRun(s, 1, 10);
         s.erase(0xFFFFFFF0u);
         EXPECT_EQ(s.size(), 0u);
         EXPECT_EQ(s.lastPacket(), nullptr);
         EXPECT_FALSE(s.contains(10));
         EXPECT_EQ(sequenceError(s, 1), "1,11");
         EXPECT_EQ(sequenceError(s, 11), "");
         EXPECT_EQ(s.getPacket(11)->pckNo(), 11u);
       }},
      {"erase across the wrap of the buffer",
       [capacity](PacketFactory& s) {
         storeRun(s, 1, capacity + 10);
         s.erase(capacity + 5);
         EXPECT_EQ(s.size(), 5u);
         EXPECT_EQ(s.getPacket(capacity + 6)->pckNo(), capacity + 6);
         storeRun(s, capacity + 11, capacity + 12);
         EXPECT_EQ(s.lastPacket()->pckNo(), capacity + 12);
       }},
      {"reset makes 1 the next number",
       [](PacketFactory& s) {
         storeRun(s, 1, 5);
         s.reset();
         EXPECT_EQ(s.size(), 0u);
         EXPECT_EQ(s.lastStoredNumber(), 0u);
         EXPECT_EQ(sequenceError(s, 6), "6,1");
         EXPECT_EQ(sequenceError(s, 1), "");
       }},
      {"lookups outside the store",
       [](PacketFactory& s) {
         EXPECT_EQ(s.lastPacket(), nullptr);
         EXPECT_EQ(s.getPacket(0), nullptr);
         storeRun(s, 1, 2);
         EXPECT_EQ(s.getPacket(3), nullptr);
         EXPECT_EQ(s.getPacket(0), nullptr);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PacketFactory store;
    row.check(store);
  }
}

TEST(PacketFactoryTest, StoringStripsTheExtensionAndSharesOtherwise) {
  PacketFactory store;
  const auto plain = numbered(1, "first");
  store.store(plain, PCK_COMPUTE_CRC);
  EXPECT_EQ(store.getPacket(1), plain);  // shared, not copied

  const vault_test::Bytes extension = vault_test::fromHex("00000002 00000001");
  const std::string payload = "second";
  auto withExtension = std::make_shared<Packet>(
      Packet::create(payload.data(), 6, 2, PCK_COMPUTE_CRC, extension.data(), 8));
  store.store(withExtension, PCK_COMPUTE_CRC);
  const auto kept = store.getPacket(2);
  EXPECT_NE(kept, withExtension);
  EXPECT_EQ(kept->pckHdrLen(), 24u);
  EXPECT_EQ(kept->pckNo(), 2u);
  int32_t length = 0;
  const unsigned char* bytes = kept->payload(length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)),
            payload);
  // Rebuilt with fresh checksums, it parses with the check.
  EXPECT_NO_THROW(Packet(kept->data(), kept->length(), PCK_CHECK_CRC));

  // Rebuilt without checksums when the flags say so.
  auto third =
      std::make_shared<Packet>(Packet::create("x", 1, 3, PCK_COMPUTE_CRC, extension.data(), 8));
  store.store(third, 0);
  EXPECT_EQ(vault_test::hex(store.getPacket(3)->data() + 16, 8), "0000000000000000");
}

// The received direction keeps the numbers as a full store does, and only
// its newest packet: the older ones are released as soon as the next one is
// stored.
TEST(PacketFactoryTest, ANewestPacketStoreTracksNumbersAsAFullOne) {
  const uint32_t capacity = getPacketStoreCapacity();
  PacketFactory full;
  PacketFactory newest(PacketFactory::Keeping::NewestPacket);
  const auto same = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(newest.size(), full.size());
    EXPECT_EQ(newest.lastStoredNumber(), full.lastStoredNumber());
    for (uint32_t n : {0u, 1u, 2u, 5u, 6u, 10u, 11u, capacity, capacity + 1, capacity + 9,
                       capacity + 10, capacity + 11, capacity + 12}) {
      EXPECT_EQ(newest.contains(n), full.contains(n)) << n;
    }
    const auto last = newest.lastPacket();
    ASSERT_EQ(last == nullptr, full.lastPacket() == nullptr);
    if (last) {
      EXPECT_EQ(last->pckNo(), full.lastPacket()->pckNo());
    }
  };
  std::weak_ptr<Packet> first;
  for (uint32_t n = 1; n <= capacity + 10; ++n) {
    const auto packet = numbered(n);
    if (n == 1) first = packet;
    full.store(packet, PCK_COMPUTE_CRC);
    newest.store(packet, PCK_COMPUTE_CRC);
    if (n == 2) {
      EXPECT_FALSE(first.expired());  // the full store holds it
      full.erase(1);
      newest.erase(1);
      EXPECT_TRUE(first.expired());
      EXPECT_EQ(newest.getPacket(1), nullptr);
      EXPECT_EQ(newest.getPacket(2)->pckNo(), 2u);
    }
  }
  same("past the wrap");
  EXPECT_EQ(newest.getPacket(capacity), nullptr);
  EXPECT_EQ(newest.getPacket(capacity + 10), newest.lastPacket());
  full.erase(capacity + 5);
  newest.erase(capacity + 5);
  same("erased across the wrap");
  EXPECT_EQ(newest.size(), 5u);
  EXPECT_EQ(sequenceError(newest, capacity + 12), sequenceError(full, capacity + 12));
  full.erase(0xFFFFFFF0u);
  newest.erase(0xFFFFFFF0u);
  same("emptied");
  EXPECT_EQ(newest.lastPacket(), nullptr);
  storeRun(full, capacity + 11, capacity + 12);
  storeRun(newest, capacity + 11, capacity + 12);
  same("stored again after emptying");

  // The newest packet is kept without its extension, as a full store keeps it.
  const vault_test::Bytes extension = vault_test::fromHex("00000002 00000001");
  newest.store(std::make_shared<Packet>(
                   Packet::create("z", 1, capacity + 13, PCK_COMPUTE_CRC, extension.data(), 8)),
               PCK_COMPUTE_CRC);
  EXPECT_EQ(newest.lastPacket()->pckHdrLen(), 24u);
  EXPECT_EQ(newest.lastPacket()->pckNo(), capacity + 13);
}

}  // namespace
