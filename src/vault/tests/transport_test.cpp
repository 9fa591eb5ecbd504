#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/blowfish.h"
#include "stream_peer.h"
#include "vault/encrypted_transport.h"
#include "vault/netxxx_socket.h"
#include "vault/tcp_transport.h"
#include "vault_test_support.h"

namespace {

using vault_test::Bytes;
using vault_test::StreamPeer;

using vault_test::framed;

std::string plainScript(const std::string& steps) { return "{\"steps\": [" + steps + "]}"; }

struct Outcome {
  int result = 0;  // the received length when nothing was raised
  int code = 0;
  int count = 0;
};

Outcome receiveFrom(NetTransport& transport, Bytes& buffer, int timeoutSeconds) {
  try {
    return {transport.tcpRecv(buffer.data(), static_cast<int>(buffer.size()), timeoutSeconds), 0,
            0};
  } catch (const TransportError& error) {
    return {0, error.getErrorCode(), error.getCount()};
  }
}

// Hands out one buffer and records what it was asked for.
class RecordingRoom : public ReceiveRoom {
 public:
  explicit RecordingRoom(Bytes& buffer) : buffer_(buffer) {}
  unsigned char* room(int totalLength) override {
    asked.push_back(totalLength);
    return buffer_.data();
  }
  std::vector<int> asked;

 private:
  Bytes& buffer_;
};

Outcome receivePacketFrom(NetTransport& transport, ReceiveRoom& room, int maxLength,
                          int timeoutSeconds) {
  try {
    return {transport.tcpRecvPacket(room, maxLength, timeoutSeconds), 0, 0};
  } catch (const TransportError& error) {
    return {0, error.getErrorCode(), error.getCount()};
  }
}

TEST(TcpTransportTest, ReceiveFramesByTheLengthPrefix) {
  const int kBuffer = 64;
  struct Row {
    const char* what;
    std::string wire;  // hex the peer sends before it closes
    Outcome expected;
  } const rows[] = {
      {"prefix 4", "00000004 00000000", {0, 104, 4}},
      {"prefix 0", "00000000", {0, 104, 0}},
      {"prefix 5", "00000005 aa", {5, 0, 0}},
      {"prefix equal to the buffer", vault_test::hex(framed(kBuffer)), {kBuffer, 0, 0}},
      {"prefix one above the buffer", "00000041", {0, 104, 65}},
      {"huge prefix", "FFFFFFFF", {0, 104, -1}},
      {"close after 2 prefix bytes", "0000", {0, 103, 2}},
      {"close at once", "", {0, 103, 0}},
      {"close mid-body", "0000000A 010203", {0, 106, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string wire = row.wire;
    wire.erase(std::remove(wire.begin(), wire.end(), ' '), wire.end());
    // Into the caller's buffer, and into a room asked for once the length
    // is known: the same outcome either way.
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(inPlace ? "room" : "buffer");
      StreamPeer peer(plainScript("[\"send\", \"" + wire + "\"], [\"close\"]"));
      TcpTransport transport(peer.connect());
      Bytes buffer(kBuffer, 0xEE);
      RecordingRoom room(buffer);
      const Outcome got = inPlace ? receivePacketFrom(transport, room, kBuffer, 5)
                                  : receiveFrom(transport, buffer, 5);
      EXPECT_EQ(got.result, row.expected.result);
      EXPECT_EQ(got.code, row.expected.code);
      EXPECT_EQ(got.count, row.expected.count);
      if (got.result > 0) {
        EXPECT_EQ(vault_test::hex(buffer.data(), static_cast<size_t>(got.result)), wire);
      } else if (got.code == 104) {
        EXPECT_EQ(buffer, Bytes(kBuffer, 0xEE));  // nothing written for a refused length
      }
      if (!inPlace) continue;
      // Room is asked exactly once, for the whole packet, and only for an
      // accepted length.
      if (got.result > 0 || got.code == 106) {
        const Bytes prefixBytes = vault_test::fromHex(wire.substr(0, 8));
        const int prefix = static_cast<int>(packetLengthPrefix(prefixBytes.data()));
        EXPECT_EQ(room.asked, std::vector<int>{prefix});
      } else {
        EXPECT_TRUE(room.asked.empty());
      }
    }
  }
}

TEST(TcpTransportTest, SilenceTimesOutWith999) {
  StreamPeer peer(plainScript("[\"hold\"]"));
  TcpTransport transport(peer.connect());
  Bytes buffer(64);
  const Outcome prefix = receiveFrom(transport, buffer, 1);
  EXPECT_EQ(prefix.code, 102);
  EXPECT_EQ(prefix.count, -999);

  StreamPeer midway(plainScript("[\"send\", \"00000010 0102\"], [\"hold\"]"));
  TcpTransport second(midway.connect());
  const Outcome body = receiveFrom(second, buffer, 1);
  EXPECT_EQ(body.code, 105);
  EXPECT_EQ(body.count, -999);
}

TEST(TcpTransportTest, SendWritesThePacketWhole) {
  StreamPeer peer(plainScript("[\"recvPacket\"], [\"hold\"]"));
  TcpTransport transport(peer.connect());
  EXPECT_FALSE(transport.isSecure());
  try {
    transport.tcpSend("abc", 3);
    ADD_FAILURE() << "3 bytes were sent";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.getErrorCode(), 100);
    EXPECT_EQ(error.getCount(), 3);
  }
  const Bytes packet = framed(70000);
  EXPECT_EQ(transport.tcpSend(packet.data(), static_cast<int>(packet.size())), 70000);
  EXPECT_EQ(peer.received(), vault_test::hex(packet));

  // After the socket is gone, a send fails with 101.
  transport.getSocket()->close();
  try {
    transport.tcpSend(packet.data(), 8);
    ADD_FAILURE() << "sent over a closed socket";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.getErrorCode(), 101);
    EXPECT_EQ(error.getCount(), -1);
  }
}

TEST(NetxxxSocketTest, NoSocketAndSharing) {
  NetxxxSocket none(-1);
  char byte = 0;
  EXPECT_EQ(none.sendBytes(&byte, 1), -1);
  EXPECT_EQ(none.recvBytes(&byte, 1, 0), -1);
  EXPECT_EQ(none.close(), -1);

  // Two transports share a socket; rebinding one leaves the other's.
  StreamPeer peer(plainScript("[\"send\", \"00000005 41\"], [\"hold\"]"));
  auto socket = peer.connect();
  TcpTransport first(socket);
  TcpTransport second(socket);
  EXPECT_EQ(second.setSocket(std::make_shared<NetxxxSocket>(-1)), 1);
  EXPECT_EQ(second.getSocket()->getDescriptor(), -1);
  Bytes buffer(16);
  EXPECT_EQ(first.tcpRecv(buffer.data(), 16, 5), 5);
}

// Blowfish that counts how often it is keyed.
class CountingBlowfish : public Encryption::Blowfish128 {
 public:
  int32_t setPassphrase(const char* passphrase) override {
    ++keyings;
    return Encryption::Blowfish128::setPassphrase(passphrase);
  }
  int keyings = 0;
};

TEST(EncryptedTransportTest, WireIsEncipheredAfterThePrefix) {
  const std::string key = "session key text";
  StreamPeer peer(plainScript("[\"recvPacket\"], [\"recvPacket\"], [\"hold\"]"));
  TcpTransport tcp(peer.connect());
  CountingBlowfish cipher;
  EncryptedTransport transport(&tcp, &cipher);
  EXPECT_EQ(transport.setKey(key), 0);
  EXPECT_EQ(transport.setKey(key), 0);
  EXPECT_EQ(cipher.keyings, 1);  // the same text does not key again

  for (uint32_t total : {37u, 4u}) {
    SCOPED_TRACE(total);
    const Bytes packet = framed(total);
    const Bytes before = packet;
    EXPECT_EQ(transport.tcpSend(packet.data(), static_cast<int>(packet.size())),
              static_cast<int>(total));
    EXPECT_EQ(packet, before);  // the caller's packet stays clear
    const std::string wire = peer.received();
    ASSERT_EQ(wire.size(), 2u * total);
    EXPECT_EQ(wire.substr(0, 8), vault_test::hex(packet).substr(0, 8));
    if (total > 4) {
      EXPECT_NE(wire.substr(8), vault_test::hex(packet).substr(8));
    }
    // An independent Blowfish deciphers the rest to the clear packet.
    const std::string clear = vault_test::runPython("import sys; sys.path.insert(0, '" +
                                                    std::string(OSTRAVEL_SOURCE_DIR) +
                                                    "/tests/peers')\n"
                                                    "import vault_ciphers\n"
                                                    "wire = bytes.fromhex('" +
                                                    wire +
                                                    "')\n"
                                                    "print((wire[:4] + vault_ciphers.Blowfish(b'" +
                                                    key + "').crypt(wire[4:], False)).hex())\n");
    EXPECT_EQ(clear, vault_test::hex(packet) + "\n");
  }

  try {
    transport.tcpSend("abc", 3);
    ADD_FAILURE() << "3 bytes were sent";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.getErrorCode(), 100);
    EXPECT_EQ(error.getCount(), 3);
  }
  EXPECT_EQ(transport.setKey("another"), 0);
  EXPECT_EQ(cipher.keyings, 2);
  EXPECT_EQ(transport.keyText(), "another");
}

TEST(EncryptedTransportTest, ReceiveDeciphersInPlace) {
  const std::string key = "k3y";
  const Bytes packet = framed(300);
  const std::string wire = vault_test::runPython(
      "import sys; sys.path.insert(0, '" + std::string(OSTRAVEL_SOURCE_DIR) +
      "/tests/peers')\n"
      "import vault_ciphers\n"
      "p = bytes.fromhex('" +
      vault_test::hex(packet) + "')\nprint((p[:4] + vault_ciphers.Blowfish(b'" + key +
      "').crypt(p[4:], True)).hex())\n");
  const std::string once = wire.substr(0, wire.size() - 1);
  StreamPeer peer(plainScript("[\"send\", \"" + once + once + "\"], [\"hold\"]"));
  TcpTransport tcp(peer.connect());
  Encryption::Blowfish128 cipher;
  EncryptedTransport transport(&tcp, &cipher);
  transport.setKey(key);
  Bytes buffer(1000);
  ASSERT_EQ(transport.tcpRecv(buffer.data(), 1000, 5), 300);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 300), packet);
  // The same packet again, into a room the inner transport asks for.
  Bytes roomBytes(1000);
  RecordingRoom room(roomBytes);
  ASSERT_EQ(transport.tcpRecvPacket(room, 1000, 5), 300);
  EXPECT_EQ(room.asked, std::vector<int>{300});
  EXPECT_EQ(Bytes(roomBytes.begin(), roomBytes.begin() + 300), packet);
  EXPECT_FALSE(transport.isSecure());
  EXPECT_EQ(transport.getSocket(), tcp.getSocket());
}

}  // namespace
