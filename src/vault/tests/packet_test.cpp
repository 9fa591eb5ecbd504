#include "vault/packet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cipher/crc.h"
#include "csl/message_access.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "vault/packet_factory.h"
#include "vault_test_support.h"

namespace {

using vault_test::Bytes;
using vault_test::fromHex;
using vault_test::hex;

Bytes bytesOf(const Packet& packet) {
  return Bytes(packet.data(), packet.data() + packet.length());
}

Packet makePacket(const std::string& payload, uint32_t number, uint32_t flags,
                  const Bytes& extension = {}) {
  return Packet::create(payload.data(), static_cast<int32_t>(payload.size()), number, flags,
                        extension.empty() ? nullptr : extension.data(),
                        static_cast<uint32_t>(extension.size()));
}

// The message number, severity and connection code of a packet-layer error.
struct ConnFailure {
  int number = 0;
  int severity = 0;
  int32_t code = 0;
};

template <class F>
ConnFailure connFailureOf(F&& action) {
  try {
    action();
  } catch (const VI18NConnError& error) {
    return {error.GetMessage()->GetNumber(), error.GetMessage()->GetSeverity(),
            error.getConnErrorCode()};
  }
  ADD_FAILURE() << "no VI18NConnError";
  return {};
}

// A packet received in place: the bytes written into the room a PacketRoom
// gives, as a transport writes them.
Packet receivedInPlace(const unsigned char* bytes, int32_t length, uint32_t flags) {
  PacketRoom room;
  if (length > 0) std::memcpy(room.room(length), bytes, static_cast<size_t>(length));
  return room.take(length, flags);
}

// Both ways a received packet is made: copied, and received in place.
using ReceivedForm = Packet (*)(const unsigned char*, int32_t, uint32_t);
const std::pair<const char*, ReceivedForm> kReceivedForms[] = {
    {"copied", [](const unsigned char* b, int32_t n, uint32_t f) { return Packet(b, n, f); }},
    {"in place", receivedInPlace},
};

const char* const kAbcPacket =
    "00000023 00000020 00000007 00000001 CADBBE3D BDC9635F 00000001 00000005 616263";

TEST(PacketTest, CreateWritesTheHeaderExtensionAndChecksums) {
  const Bytes extension = fromHex("00000001 00000005");
  const Packet packet = makePacket("abc", 7, PCK_COMPUTE_CRC, extension);
  EXPECT_EQ(hex(bytesOf(packet)), hex(fromHex(kAbcPacket)));
  EXPECT_EQ(packet.pckLen(), 35u);
  EXPECT_EQ(packet.pckHdrLen(), 32u);
  EXPECT_EQ(packet.pckNo(), 7u);

  // The test vault's own packet builder agrees.
  const std::string python = vault_test::runPython(
      "import sys; sys.path.insert(0, '" + std::string(OSTRAVEL_SOURCE_DIR) +
      "/tests/peers')\n"
      "import vault_wire\n"
      "print(vault_wire.build_packet(b'abc', 7, True, vault_wire.pack_entries([(1, 5)])).hex())\n"
      "print(vault_wire.build_packet(b'', 9, True).hex())\n");
  const Packet empty = makePacket("", 9, PCK_COMPUTE_CRC);
  EXPECT_EQ(python, hex(bytesOf(packet)) + "\n" + hex(bytesOf(empty)) + "\n");
}

// Packet memory is recycled between packets: a packet built in the memory of
// a released one of nearly the same size, on either side of a size-class
// edge, must hold exactly its own bytes, and one still alive is never reused.
TEST(PacketTest, RecycledMemoryHoldsEachPacketsOwnBytes) {
  const int32_t header = Packet::kHeaderLength;
  const int32_t lengths[] = {0,
                             4096 - header - 1,
                             4096 - header,
                             4096 - header + 1,
                             65536,
                             Packet::kMaxReceiveLength - header,
                             Packet::kMaxReceiveLength + 5000};
  const std::string kept(1000, 'k');
  const Packet alive = makePacket(kept, 1, PCK_COMPUTE_CRC);
  for (const int32_t length : lengths) {
    for (int round = 0; round < 3; ++round) {
      // Each round releases its packet and takes memory for a slightly
      // longer one, filled with another byte.
      const std::string payload(static_cast<size_t>(length + round),
                                static_cast<char>('a' + round));
      const Packet sent = makePacket(payload, 5, PCK_COMPUTE_CRC | PCK_CHECK_CRC);
      const Packet received(sent.data(), sent.length(), PCK_CHECK_CRC);
      int32_t got = 0;
      const unsigned char* bytes = received.payload(got);
      ASSERT_EQ(got, length + round);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(got)),
                payload)
          << length << "/" << round;
    }
  }
  int32_t got = 0;
  const unsigned char* bytes = alive.payload(got);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(got)), kept);
}

TEST(PacketTest, EmptyAndUncheckedPackets) {
  const Packet empty = makePacket("", 9, PCK_COMPUTE_CRC);
  EXPECT_EQ(empty.length(), 24);
  EXPECT_EQ(hex(bytesOf(empty)).substr(32, 8), "ffffffff");  // payload CRC of nothing
  int32_t length = -1;
  const unsigned char* payload = empty.payload(length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(payload, empty.data() + 24);

  const Packet plain = makePacket("xyz", 3, 0);
  EXPECT_EQ(hex(bytesOf(plain)).substr(32, 16), "0000000000000000");
  const Bytes wire = bytesOf(plain);
  EXPECT_EQ(connFailureOf([&] { Packet(wire.data(), 27, PCK_CHECK_CRC); }).number,
            msg::kPacketHeaderChecksumMissing);
  // Without the check the same bytes are a packet.
  const Packet received(wire.data(), 27, 0);
  const unsigned char* p = received.payload(length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(length)), "xyz");
}

TEST(PacketTest, CreateRefusesBadLengths) {
  struct Row {
    int32_t payloadLength;
    uint32_t extensionLength;
    int number;
  } const rows[] = {{-1, 0, msg::kPacketNegativePayload},
                    {3, 6, msg::kPacketBadExtensionLength},
                    {3, 2, msg::kPacketBadExtensionLength}};
  const unsigned char zeros[8] = {};
  for (const Row& row : rows) {
    const ConnFailure failure = connFailureOf(
        [&] { (void)Packet::create(zeros, row.payloadLength, 1, 1, zeros, row.extensionLength); });
    EXPECT_EQ(failure.number, row.number);
    EXPECT_EQ(failure.severity, 3);
    EXPECT_EQ(failure.code, -65536);
  }
  // A 4-byte extension is a multiple of 4 and accepted.
  const Packet odd = makePacket("a", 1, PCK_COMPUTE_CRC, fromHex("01020304"));
  EXPECT_EQ(odd.pckHdrLen(), 28u);
}

// Writes a fresh header CRC over the header as it stands.
void resealHeader(Bytes& wire) {
  CrcCalculator* crc = crc_create(1);
  const uint32_t headerLength =
      static_cast<uint32_t>(wire[4]) << 24 | wire[5] << 16 | wire[6] << 8 | wire[7];
  std::memset(wire.data() + 20, 0, 4);
  const uint32_t value = crc_compute(crc, wire.data(), headerLength, 0xFFFFFFFFu);
  std::free(crc);
  for (int i = 0; i < 4; ++i) wire[20 + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

TEST(PacketTest, ParseChecksPayloadThenHeader) {
  const Bytes good = fromHex(kAbcPacket);
  struct Row {
    const char* what;
    void (*change)(Bytes&);
    int number;  // 0: accepted
  } const rows[] = {
      {"payload byte flipped", [](Bytes& w) { w[33] ^= 1; }, msg::kPacketPayloadChecksum},
      {"header byte flipped", [](Bytes& w) { w[12] ^= 1; }, msg::kPacketHeaderDamaged},
      {"extension byte flipped", [](Bytes& w) { w[31] ^= 1; }, msg::kPacketHeaderDamaged},
      {"header CRC zero", [](Bytes& w) { std::memset(w.data() + 20, 0, 4); },
       msg::kPacketHeaderChecksumMissing},
      {"payload CRC field 0: payload not checked",
       [](Bytes& w) {
         std::memset(w.data() + 16, 0, 4);
         w[33] ^= 0xFF;
         resealHeader(w);
       },
       0},
      {"total length differs from the bytes: payload not checked",
       [](Bytes& w) {
         w[3] = 0x22;
         w[34] ^= 0xFF;
         resealHeader(w);
       },
       0},
      {"total length differs, header still checked",
       [](Bytes& w) {
         w[3] = 0x22;
         w[34] ^= 0xFF;
       },
       msg::kPacketHeaderDamaged},
  };
  for (const auto& [form, make] : kReceivedForms) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(form) + ": " + row.what);
      Bytes wire = good;
      row.change(wire);
      if (row.number == 0) {
        EXPECT_NO_THROW(make(wire.data(), 35, PCK_CHECK_CRC));
        continue;
      }
      const ConnFailure failure = connFailureOf([&] { make(wire.data(), 35, PCK_CHECK_CRC); });
      EXPECT_EQ(failure.number, row.number);
      EXPECT_EQ(failure.severity, 2);
      EXPECT_EQ(failure.code, -65536);
    }
    const Packet packet = make(good.data(), 35, PCK_CHECK_CRC);
    EXPECT_EQ(bytesOf(packet), good);
    EXPECT_EQ(packet.pckNo(), 7u);
  }
}

TEST(PacketTest, ParseRefusesImpossibleHeaders) {
  EXPECT_THROW(Packet(fromHex(kAbcPacket).data(), 23, 0), std::invalid_argument);
  EXPECT_THROW(receivedInPlace(fromHex(kAbcPacket).data(), 23, 0), std::invalid_argument);
  // No room asked (the receive failed before the length), or fewer bytes
  // received than the room was asked for, is no packet either.
  EXPECT_THROW(PacketRoom().take(35, 0), std::invalid_argument);
  {
    PacketRoom room;
    std::memcpy(room.room(35), fromHex(kAbcPacket).data(), 35);
    EXPECT_THROW(room.take(36, 0), std::invalid_argument);
  }
  try {
    Packet(fromHex(kAbcPacket).data(), 10, 0);
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "The provided packet does not contain a complete packet header.");
  }
  struct Row {
    const char* wire;
    int32_t length;
  } const rows[] = {
      {"00000018 00000014 00000001 00000001 00000000 00000000", 24},       // header below 24
      {"0000001A 0000001A 00000001 00000001 00000000 00000000 0000", 26},  // not a multiple of 4
      {"00000020 00000020 00000001 00000001 00000000 00000000", 24},       // beyond the bytes
      {"00000018 0000001C 00000001 00000001 00000000 00000000 00000000", 28},  // total below header
      {"00000018 FFFFFFFC 00000001 00000001 00000000 00000000", 24},           // huge header
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wire);
    const Bytes wire = fromHex(row.wire);
    for (const auto& [form, make] : kReceivedForms) {
      SCOPED_TRACE(form);
      for (uint32_t flags : {0u, PCK_CHECK_CRC}) {
        const ConnFailure failure = connFailureOf([&] { make(wire.data(), row.length, flags); });
        EXPECT_EQ(failure.number, msg::kPacketHeaderDamaged);
        EXPECT_EQ(failure.code, -65536);
      }
    }
  }
}

TEST(PacketTest, HeaderCheckLeavesTheBufferAsItWas) {
  const Bytes wire = fromHex(kAbcPacket);
  Packet packet(wire.data(), 35, 0);
  EXPECT_TRUE(packet.isHeaderCRCOK());
  EXPECT_EQ(bytesOf(packet), wire);
  Bytes bad = wire;
  bad[8] ^= 0x80;
  Packet damaged(bad.data(), 35, 0);
  EXPECT_FALSE(damaged.isHeaderCRCOK());
  EXPECT_EQ(bytesOf(damaged), bad);
}

// Random bytes with plausible and implausible header lengths: the parser
// must refuse or accept without reading outside (AddressSanitizer watches).
TEST(PacketTest, RandomBytesNeverReadOutsideThePacket) {
  std::mt19937 random(26);
  for (int round = 0; round < 100000; ++round) {
    const size_t length = random() % 201;
    // An exact-size heap block, so any overread is caught.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[length == 0 ? 1 : length]);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(random());
    if (length >= 8) {
      const uint32_t headerLength =
          random() % 4 == 0 ? static_cast<uint32_t>(random()) : random() % 220;
      const uint32_t total = random() % 2 == 0 ? static_cast<uint32_t>(length) : random() % 220;
      for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(total >> (24 - 8 * i));
        bytes[4 + i] = static_cast<unsigned char>(headerLength >> (24 - 8 * i));
      }
    }
    try {
      Packet packet(bytes.get(), static_cast<int32_t>(length),
                    PCK_CHECK_CRC | (round % 2 == 0 ? 0 : 1));
      int32_t payloadLength = -1;
      const unsigned char* payload = packet.payload(payloadLength);
      ASSERT_GE(payloadLength, 0);
      ASSERT_LE(payload + payloadLength, packet.data() + packet.length());
    } catch (const VI18NConnError&) {
    } catch (const std::invalid_argument&) {
    }
  }
}

// Records what a received extension asks of its connection manager.
class RecordingAcks : public PacketAckHandler {
 public:
  void throttleOnAck(uint32_t value) override {
    calls.push_back("throttle " + std::to_string(value));
  }
  void releaseAckedSentPackets(uint32_t value) override {
    calls.push_back("sent " + std::to_string(value));
  }
  void releaseAckedReceivedPackets() override { calls.push_back("received"); }
  std::vector<std::string> calls;
};

TEST(HeaderExtensionTest, ReceivedEntriesReachTheOwnerInOrder) {
  RecordingAcks owner;
  // Four entries and a 4-byte tail: all whole entries count, the tail not.
  const Bytes bytes =
      fromHex("00000002 00000009 00000003 00000000 00000000 00000000 00000002 0000000C AABBCCDD");
  const HeaderExtension received(owner, static_cast<uint32_t>(bytes.size()), bytes.data());
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"throttle 9", "sent 9", "received",
                                                   "throttle 12", "sent 12"}));
  ASSERT_EQ(received.entries().size(), 4u);
  EXPECT_EQ(received.entries()[1].code, AH_ACK);

  RecordingAcks quiet;
  const HeaderExtension shortTail(quiet, 4, bytes.data());
  EXPECT_TRUE(shortTail.entries().empty());
  EXPECT_TRUE(quiet.calls.empty());
}

TEST(HeaderExtensionTest, APacketToSendCarriesAtMostTwoEntries) {
  RecordingAcks owner;
  HeaderExtension next(owner);
  EXPECT_TRUE(next.append(AH_LAST_SENT + 1, 4));  // answers first
  EXPECT_TRUE(next.append(AH_LAST_RECVD + 1, 0));
  EXPECT_FALSE(next.append(AH_LAST_SENT, 17));  // the client's own entry is the one dropped
  EXPECT_EQ(next.usedLength(), 16u);
  EXPECT_EQ(hex(next.bytes()), "00000002000000040000000300000000");
  const Bytes extension = next.bytes();
  const Packet packet = makePacket("", 5, PCK_COMPUTE_CRC, extension);
  EXPECT_EQ(packet.pckHdrLen(), 40u);
  EXPECT_TRUE(owner.calls.empty());
}

TEST(ConnErrorTest, ConstructorsAndCodes) {
  struct Row {
    VI18NConnError error;
    int number;
    int severity;
    int32_t code;
    size_t parameters;
  };
  const Row rows[] = {
      {VI18NConnError(), msg::kVaultConnectionFailed, 3, -65536, 0},
      {VI18NConnError(-65534, 8150, I18NMessage::Parameter("boom")), 8150, 3, -65534, 1},
      {VI18NConnError(I18NMessage::Parameter(5), I18NMessage::Parameter(3)),
       msg::kPacketOutOfSequence, 3, -65536, 2},
      {VI18NConnError(I18NMessage::Parameter(1), I18NMessage::Parameter(2),
                      I18NMessage::Parameter(3)),
       msg::kVaultResendPacketsGone, 3, -65533, 3},
      {VI18NConnError(msg::kVaultReconnectStopped, 3, 99999), msg::kVaultReconnectStopped, 3, 99999,
       0},
      {VI18NConnError(msg::kPacketHeaderChecksumMissing, 2, -65536),
       msg::kPacketHeaderChecksumMissing, 2, -65536, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(row.error.GetMessage()->GetNumber(), row.number);
    EXPECT_EQ(row.error.GetMessage()->GetFacility(), "BRTP");
    EXPECT_EQ(row.error.GetMessage()->GetSeverity(), row.severity);
    EXPECT_EQ(row.error.getConnErrorCode(), row.code);
    EXPECT_EQ(row.error.GetMessage()->GetParameters().size(), row.parameters);
    // Copies and clones keep the code; a handler of the base sees the message.
    const VI18NConnError copy(row.error);
    EXPECT_EQ(copy.getConnErrorCode(), row.code);
    std::unique_ptr<VError> clone(row.error.Clone());
    ASSERT_NE(dynamic_cast<VI18NConnError*>(clone.get()), nullptr);
    EXPECT_EQ(dynamic_cast<VI18NConnError*>(clone.get())->getConnErrorCode(), row.code);
    try {
      throw tracedI18NError(__FILE__, "ConnErrorTest", __LINE__, row.error);
    } catch (const VI18NError& caught) {
      EXPECT_EQ(caught.GetMessage()->GetNumber(), row.number);
      EXPECT_EQ(dynamic_cast<const VI18NConnError&>(caught).getConnErrorCode(), row.code);
    }
  }
  // From a plain error: its facility, number, severity and parameters, code -65536.
  const VI18NError plain(32, msg::kFileNotFound, 4, I18NMessage::Parameter("x"),
                         I18NMessage::Parameter(7));
  const VI18NConnError converted(plain);
  EXPECT_EQ(converted.GetMessage()->GetFacility(), "DISK");
  EXPECT_EQ(converted.GetMessage()->GetNumber(), msg::kFileNotFound);
  EXPECT_EQ(converted.GetMessage()->GetSeverity(), 4);
  EXPECT_EQ(converted.GetMessage()->GetParameters().size(), 2u);
  EXPECT_EQ(converted.getConnErrorCode(), -65536);

  I18NTranslation::MessageAccess catalogue;
  catalogue.Load(std::string(OSTRAVEL_BIN_DIR) + "/Languages");
  for (int number :
       {msg::kExceptionText, msg::kPacketNegativePayload, msg::kPacketBadExtensionLength,
        msg::kPacketPayloadChecksum, msg::kPacketHeaderChecksumMissing, msg::kPacketHeaderDamaged,
        msg::kPacketOutOfSequence, msg::kVaultConnectionFailed, msg::kVaultResendPacketsGone,
        msg::kVaultReconnectStopped, msg::kInvalidArgument}) {
    EXPECT_NE(catalogue.GetText(number), "") << number;
  }
}

}  // namespace
