#include "vault/handshake_messages.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "cipher/blowfish.h"
#include "vault/encrypted_transport.h"
#include "vault/hs_context.h"
#include "vault/netxxx_socket.h"
#include "vault/ss_session.h"
#include "vault/tcp_transport.h"
#include "vault_test_support.h"

namespace {

using vault_test::Bytes;
using vault_test::fromHex;
using vault_test::hex;

// The default of the "VaultSessionKeySecret" setting.
const std::string kSecret = "Xq4!Lz8%Tn2&Hv6^Pb0=";

std::string written(DataBlock& message) {
  Bytes buffer(static_cast<size_t>(message.getBufferSize()));
  const int total = message.write(buffer.data());
  if (total < 0) return "failed";
  return hex(buffer.data(), static_cast<size_t>(total));
}

bool readFrom(DataBlock& message, const std::string& frameHex) {
  const Bytes frame = fromHex(frameHex);
  return message.read(frame.data(), static_cast<int>(frame.size()));
}

TEST(HandshakeMessagesTest, FramesAreWrittenAsTheWireLayoutSays) {
  Message2 m2(nullptr);
  m2.text = "7.50.7162";
  EXPECT_EQ(written(m2), hex(fromHex("00000011 00000009 372e35302e37313632")));

  Message3 m3(nullptr);
  m3.version = "8.60.8791";
  m3.address = "127.0.0.1";
  m3.account = "acct";
  m3.userName = "bob";
  m3.passwordMask = "********";
  m3.challenge = "ABCDEFGHIJ";
  m3.randomNumber = 60000;  // only "6000" travels
  m3.mode = 2;
  EXPECT_EQ(written(m3),
            hex(fromHex("00000053 00000009 382e36302e38373931 00000009 3132372e302e302e31"
                        "00000004 61636374 00000003 626f62 00000008 2a2a2a2a2a2a2a2a"
                        "0000000a 4142434445464748494a 36303030 00000004 30303032")));

  Message4 m4(nullptr);
  m4.challenge = "0123456789";
  m4.sessionKey = std::string(50, 'K');
  m4.randomNumber = 120000;
  EXPECT_EQ(written(m4), hex(fromHex("0000004c 0000000a 30313233343536373839 00000032" +
                                     hex(Bytes(50, 'K')) + "31323030")));

  Message5 m5(nullptr);
  m5.text = "chal";
  EXPECT_EQ(written(m5), hex(fromHex("0000000c 00000004 6368616c")));

  Message6 m6(nullptr);
  m6.text = "ABCDEFGHIJ";
  m6.encryptionChoice = 2;
  EXPECT_EQ(written(m6), hex(fromHex("00000016 0000000a 4142434445464748494a 30303032")));
}

TEST(HandshakeMessagesTest, Message1CarriesTheVersionDigitsAndRandomBytes) {
  Message1 m1(nullptr);
  m1.generate("8.60.8791");
  EXPECT_EQ(m1.version, "8.60.8791");
  Bytes buffer(500);
  ASSERT_EQ(m1.write(buffer.data()), 38);
  EXPECT_EQ(hex(buffer.data(), 15), hex(fromHex("00000026 0000001e 38363038373931")));  // "8608791"
  for (int i = 15; i < 38; ++i) EXPECT_NE(buffer[i], 0) << i;
  Message1 other(nullptr);
  other.generate("8.60.8791");
  Bytes second(500);
  ASSERT_EQ(other.write(second.data()), 38);
  EXPECT_NE(Bytes(buffer.begin() + 15, buffer.begin() + 38),
            Bytes(second.begin() + 15, second.begin() + 38));

  Message1 nothing(nullptr);
  nothing.generate("");
  nothing.generate(nullptr);
  EXPECT_TRUE(nothing.version.empty());
  EXPECT_TRUE(nothing.greeting.empty());

  Message1 received(nullptr);
  ASSERT_TRUE(received.read(buffer.data(), 38));
  EXPECT_EQ(received.version, "8608791");
  EXPECT_EQ(received.greeting, m1.greeting);
}

TEST(HandshakeMessagesTest, GeneratedFieldsStayInTheirRanges) {
  ClientInfo info;
  SsSession session;
  ClientHSContext context(nullptr, &info, &session);
  for (int round = 0; round < 50; ++round) {
    Message3 m3(&context);
    m3.generate("8.60.8791", "10.0.0.1", "acct", "bob", "secret", 2);
    EXPECT_EQ(m3.passwordMask, "********");
    EXPECT_EQ(m3.mode, 2);
    EXPECT_GE(m3.challenge.size(), 10u);
    EXPECT_LE(m3.challenge.size(), 30u);
    EXPECT_EQ(m3.challenge.find('\0'), std::string::npos);
    EXPECT_GE(m3.randomNumber, 60000);
    EXPECT_LE(m3.randomNumber, 120000);

    Message4 m4(&context);
    m4.generate();
    EXPECT_GE(m4.challenge.size(), 10u);
    EXPECT_LE(m4.challenge.size(), 30u);
    EXPECT_EQ(m4.sessionKey.size(), 50u);
    EXPECT_EQ(m4.sessionKey.find('\0'), std::string::npos);
    EXPECT_GE(m4.randomNumber, 60000);
    EXPECT_LE(m4.randomNumber, 120000);
  }
  // Without a context nothing is generated.
  Message3 loose(nullptr);
  loose.generate("8.60.8791", "", "a", "u", "p", 2);
  EXPECT_TRUE(loose.version.empty());
  Message6 m6(&context);
  m6.generate(3, std::string(40, 'x').c_str());
  EXPECT_EQ(m6.text, std::string(30, 'x'));
  EXPECT_EQ(m6.encryptionChoice, 3);
}

TEST(HandshakeMessagesTest, ReadsCheckEveryFieldAgainstTheFrame) {
  const std::string key50 = hex(Bytes(50, 'K'));
  struct Row {
    const char* what;
    int message;  // 2, 4, 5 or 6
    std::string frame;
    bool ok;
    std::string text;  // Message2/5 text, Message4 challenge, Message6 text
    int32_t number;    // Message4 randomNumber, Message6 encryptionChoice
  } const rows[] = {
      {"empty vault version", 2, "00000008 00000000", true, "", 0},
      {"50-character text fits", 2, "0000003a 00000032" + hex(Bytes(50, 'v')), true,
       std::string(50, 'v'), 0},
      {"51 characters exceed the field", 2, "0000003b 00000033" + hex(Bytes(51, 'v')), false, "",
       0},
      {"declared length past the end", 2, "0000000a 00000005 6162", false, "", 0},
      {"declared length past the frame's own length", 2, "00000009 00000002 616263", false, "", 0},
      {"frame shorter than a length word", 2, "00000006 0000", false, "", 0},
      {"31 characters exceed Message5's field", 5, "00000027 0000001f" + hex(Bytes(31, 'c')), false,
       "", 0},
      {"zero byte ends the text, the next field still follows", 4,
       "00000049 00000005 6162006364 00000032" + key50 + "30303432", true, "ab", 42},
      {"60000 arrives as 6000", 4,
       "0000004c 0000000a 30313233343536373839 00000032" + key50 + "36303030", true, "0123456789",
       6000},
      {"fixed field beyond the end", 4,
       "0000004a 0000000a 30313233343536373839 00000032" + key50 + "3132", false, "0123456789",
       120000},
      {"session key longer than its field", 4,
       "0000004d 0000000a 30313233343536373839 00000033" + key50 + "4b", false, "0123456789", 0},
      {"choice 0002", 6, "00000016 0000000a 4142434445464748494a 30303032", true, "ABCDEFGHIJ", 2},
      {"choice missing", 6, "00000012 0000000a 4142434445464748494a", false, "ABCDEFGHIJ", 0},
      {"total length below its own word", 6, "00000002 00000000 30303032", false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    switch (row.message) {
      case 2: {
        Message2 m(nullptr);
        EXPECT_EQ(readFrom(m, row.frame), row.ok);
        EXPECT_EQ(m.text, row.text);
        break;
      }
      case 5: {
        Message5 m(nullptr);
        EXPECT_EQ(readFrom(m, row.frame), row.ok);
        EXPECT_EQ(m.text, row.text);
        break;
      }
      case 4: {
        Message4 m(nullptr);
        EXPECT_EQ(readFrom(m, row.frame), row.ok);
        EXPECT_EQ(m.challenge, row.text);
        if (row.ok) {
          EXPECT_EQ(m.sessionKey, std::string(50, 'K'));
        }
        EXPECT_EQ(m.randomNumber, row.number);
        break;
      }
      default: {
        Message6 m(nullptr);
        EXPECT_EQ(readFrom(m, row.frame), row.ok);
        EXPECT_EQ(m.text, row.text);
        EXPECT_EQ(m.encryptionChoice, row.number);
        break;
      }
    }
  }
}

TEST(HandshakeMessagesTest, Message3ReadsTheModeOnlyFromSendersAbove45) {
  auto frameFrom = [](const std::string& version, bool withMode) {
    std::string fields;
    auto text = [&fields](const std::string& value) {
      char length[17];
      std::snprintf(length, sizeof length, "%08zx", value.size());
      fields += length + hex(Bytes(value.begin(), value.end()));
    };
    text(version);
    text("10.1.2.3");
    text("acct");
    text("bob");
    text("********");
    text("ABCDEFGHIJKL");
    fields += "31323030";  // "1200"
    if (withMode) text("0003");
    char total[17];
    std::snprintf(total, sizeof total, "%08zx", fields.size() / 2 + 4);
    return std::string(total) + fields;
  };
  struct Row {
    const char* version;
    bool withMode;
    int32_t mode;
  } const rows[] = {
      {"8.60.8791", true, 3}, {"4.5", false, 1},  {"4.50", false, 1},
      {"4.4.9", false, 1},    {"4.5.1", true, 3}, {"7.5.AAAAAAAAAAAAAAAAAAAAAAAA", true, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    Message3 m(nullptr);
    EXPECT_TRUE(readFrom(m, frameFrom(row.version, row.withMode)));
    EXPECT_EQ(m.version, row.version);
    EXPECT_EQ(m.userName, "bob");
    EXPECT_EQ(m.challenge, "ABCDEFGHIJKL");
    EXPECT_EQ(m.randomNumber, 1200);
    EXPECT_EQ(m.mode, row.mode);
  }
  Message3 truncated(nullptr);
  EXPECT_TRUE(readFrom(truncated, "0000000d 00000005 342e352e31"));  // "4.5.1" and nothing more
  EXPECT_EQ(truncated.randomNumber, 120000);
  EXPECT_EQ(truncated.mode, 1);
}

TEST(HandshakeMessagesTest, VersionsCompareByMajorMinorAndRest) {
  struct Row {
    const char* first;
    const char* second;
    int expected;
  } const rows[] = {
      {"7.50.0000", "4.5", 1}, {"4.5", "4.5", 0},       {"4.50", "4.5", 0}, {"4.5.1", "4.5", 1},
      {"4.4.9", "4.5", -1},    {"4.5.10", "4.5.9", -1}, {"", "0.0", 0},     {"4.5.a", "4.5.B", 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Version(row.first).compare(Version(row.second)), row.expected)
        << row.first << " vs " << row.second;
  }
  const Version parsed("7.50.0000");
  EXPECT_EQ(parsed.major, 7);
  EXPECT_EQ(parsed.minor, 5);
  EXPECT_EQ(parsed.sub, 0);
  EXPECT_EQ(parsed.rest, "0000");
  EXPECT_EQ(Version("7.5." + std::string(40, 'r')).rest, std::string(11, 'r'));
}

TEST(HandshakeMessagesTest, SecretKeyIsTheSecretAndGreetingBytes8To19) {
  EXPECT_EQ(SecretKey(nullptr).keyText, kSecret);
  EXPECT_EQ(SecretKey("8608791ABCDEFGHIJKLMNOPQRSTUVW").keyText, kSecret + "BCDEFGHIJKLM");
  EXPECT_EQ(SecretKey("8608791ABC").keyText, kSecret + "BC");
  EXPECT_EQ(SecretKey("8608791A").keyText, kSecret);
  // Only the first 30 characters of the source count.
  EXPECT_EQ(SecretKey("8608791ABCDEFGHIJKLMNOPQRSTUVWXYZ").source,
            "8608791ABCDEFGHIJKLMNOPQRSTUVW");
}

// Both ends of a socket pair, each with a Blowfish encrypting transport.
struct Link {
  Link() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    near = std::make_shared<NetxxxSocket>(fds[0]);
    far = std::make_shared<NetxxxSocket>(fds[1]);
    session.transport = std::make_unique<TcpTransport>(near);
    session.cipher = std::make_unique<Encryption::Blowfish128>();
    session.encryptedTransport =
        std::make_unique<EncryptedTransport>(session.transport.get(), session.cipher.get());
  }
  // The next frame as it came over the wire.
  std::string rawFrame() {
    TcpTransport farTransport(far);
    Bytes buffer(600);
    const int n = farTransport.tcpRecv(buffer.data(), 600, 5);
    return hex(buffer.data(), static_cast<size_t>(n));
  }
  std::shared_ptr<NetxxxSocket> near;
  std::shared_ptr<NetxxxSocket> far;
  SsSession session;
  ClientInfo info;
};

TEST(HandshakeMessagesTest, AnEmptyKeyTextTravelsInClearAfterAKeyedMessage) {
  Link link;
  ClientHSContext context(link.near, &link.info, &link.session);
  const std::string clear = hex(fromHex("0000000c 00000004 6368616c"));

  Message5 keyed(&context);
  keyed.generate("chal");
  keyed.keyText = "a session key";
  ASSERT_EQ(keyed.send(), 0);
  const std::string enciphered = link.rawFrame();
  EXPECT_EQ(enciphered.substr(0, 8), "0000000c");  // the length stays readable
  EXPECT_NE(enciphered, clear);
  EXPECT_EQ(link.session.encryptedTransport->keyText(), "a session key");

  Message5 plain(&context);
  plain.generate("chal");
  ASSERT_EQ(plain.send(), 0);
  EXPECT_EQ(link.rawFrame(), clear);

  // The far end answers under the same key; the near end reads it.
  Encryption::Blowfish128 farCipher;
  TcpTransport farBase(link.far);
  EncryptedTransport farTransport(&farBase, &farCipher);
  farTransport.setKey("a session key");
  const Bytes answer = fromHex("00000016 0000000a 4142434445464748494a 30303032");
  farTransport.tcpSend(answer.data(), static_cast<int>(answer.size()));
  Message6 m6(&context);
  m6.keyText = "a session key";
  EXPECT_EQ(m6.receive(), 0);
  EXPECT_EQ(m6.text, "ABCDEFGHIJ");
  EXPECT_EQ(m6.encryptionChoice, 2);

  // Unreadable: 3. No context or transport: 2.
  const Bytes bad = fromHex("0000000a 00000005 6162");
  farBase.tcpSend(bad.data(), static_cast<int>(bad.size()));
  Message2 m2(&context);
  EXPECT_EQ(m2.receive(), 3);
  Message2 loose(nullptr);
  EXPECT_EQ(loose.receive(), 2);
  EXPECT_EQ(loose.send(), 2);
  ClientHSContext bare(link.near, &link.info, nullptr);
  Message2 noTransport(&bare);
  EXPECT_EQ(noTransport.send(), 2);
}

}  // namespace
