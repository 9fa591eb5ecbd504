#include "console/zad_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/testing/zad_test_support.h"
#include "console/zad_network_status.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zad_test::bytesOf;
using zad_test::hexOf;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ZadMessageTest, FactoryClassesNamesAndEmptyFrames) {
  struct Case {
    std::uint8_t type;
    const char* name;
    bool (*isClass)(const ZAD::Message&);
  };
  const auto plain = [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::Message); };
  const Case cases[] = {
      {0, "NO_OP", plain},
      {1, "KEEP_ALIVE_REQ",
       [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::KeepAliveReqMessage); }},
      {2, "KEEP_ALIVE_RESP",
       [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::KeepAliveRespMessage); }},
      {3, "SOAP_REQUEST",
       [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::SoapRequestMessage); }},
      {4, "SOAP_RESPONSE",
       [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::SoapResponseMessage); }},
      {5, "FAILURE",
       [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::FailureMessage); }},
      {6, "BYE", [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::ByeMessage); }},
      {7, "CONNECT",
       [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::ConnectMessage); }},
      {8, "REGISTER", plain},
      {9, "OKAY", [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::OkayMessage); }},
      {10, "AMPERROR",
       [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::ZadErrorMessage); }},
      {11, "GZIP_MESSAGE",
       [](const ZAD::Message& m) { return typeid(m) == typeid(ZAD::GzipMessage); }},
      {99, "UNKNOWN", plain},
      {255, "INCOMPLETE_MSG", plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(ZAD::messageTypeName(c.type), c.name);
    const auto message = ZAD::Message::createmessage(c.type, Bytes{0xAB, 0});
    EXPECT_TRUE(c.isClass(*message));
    EXPECT_EQ(message->msgType, c.type);
    EXPECT_EQ(message->msgPayload, (Bytes{0xAB, 0}));
    EXPECT_EQ(hexOf(ZAD::frameBytes(c.type, {})), "00000001" + hexOf(Bytes{c.type}));
  }
  EXPECT_STREQ(ZAD::messageTypeName(12), "IP_ADDRESS_REDIRECT");
  EXPECT_STREQ(ZAD::messageTypeName(13), "HOST_NAME REDIRECT");
  EXPECT_STREQ(ZAD::messageTypeName(14), "UNKNOWN");
  EXPECT_EQ(hexOf(ZAD::frameBytes(9, text("ab"))),
            "0000000309616"
            "2");
}

TEST(ZadMessageTest, ByeFailureAndErrorDecoding) {
  const auto bye = [](const Bytes& payload) {
    const auto m = ZAD::Message::createmessage(ZAD::BYE, payload);
    return static_cast<const ZAD::ByeMessage&>(*m).delay;
  };
  EXPECT_EQ(bye({}), 0);
  EXPECT_EQ(bye({0, 0, 0}), 0);
  EXPECT_EQ(bye({0x00, 0x00, 0x00, 0x3C}), 60);
  EXPECT_EQ(hexOf(ZAD::ByeMessage::build(0)->msgPayload), "00000000");

  const auto empty = ZAD::Message::createmessage(ZAD::FAILURE, {});
  EXPECT_EQ(static_cast<const ZAD::FailureMessage&>(*empty).reason, 0);
  EXPECT_EQ(static_cast<const ZAD::FailureMessage&>(*empty).geterrorstring(), "");

  const auto amp = ZAD::Message::createmessage(ZAD::AMPERROR, bytesOf("00000002616200"));
  EXPECT_EQ(static_cast<const ZAD::ZadErrorMessage&>(*amp).code(), 2u);
  EXPECT_EQ(static_cast<const ZAD::ZadErrorMessage&>(*amp).text(), "ab");
  const auto bare = ZAD::Message::createmessage(ZAD::AMPERROR, bytesOf("00000001"));
  EXPECT_EQ(static_cast<const ZAD::ZadErrorMessage&>(*bare).text(), "");
  EXPECT_EQ(ZAD::payloadText(text("tmp-42")), "tmp-42");
  EXPECT_EQ(ZAD::payloadText(bytesOf("41004200")), "A");
}

TEST(ZadMessageTest, FailureBuilderKeepsTheReasonAtTwentySix) {
  // An asctime token: 24 characters and a newline.
  const std::string token = "Tue Dec 15 04:29:12 2026\n";
  ASSERT_EQ(token.size(), 25u);
  const auto built = ZAD::FailureMessage::build(token, 3, "x");
  EXPECT_EQ(hexOf(built->msgPayload), hexOf(text(token)) + "00" + "00000003" + "7800");
  EXPECT_EQ(built->msgPayload.size(), 32u);
  const auto decoded = ZAD::Message::createmessage(ZAD::FAILURE, built->msgPayload);
  EXPECT_EQ(static_cast<const ZAD::FailureMessage&>(*decoded).reason, 3);
  EXPECT_EQ(static_cast<const ZAD::FailureMessage&>(*decoded).geterrorstring(), "x");

  const struct {
    std::string token;
    std::string field;
  } tokens[] = {
      {"", std::string(26, '\0')},
      {"abc", "abc" + std::string(23, '\0')},
      {std::string(40, 't'), std::string(25, 't') + '\0'},
  };
  for (const auto& t : tokens) {
    const auto m = ZAD::FailureMessage::build(t.token, -7, "why");
    ASSERT_EQ(m->msgPayload.size(), 26u + 4 + 4);
    EXPECT_EQ(std::string(m->msgPayload.begin(), m->msgPayload.begin() + 26), t.field);
    const auto back = ZAD::Message::createmessage(ZAD::FAILURE, m->msgPayload);
    EXPECT_EQ(static_cast<const ZAD::FailureMessage&>(*back).reason, -7);
    EXPECT_EQ(static_cast<const ZAD::FailureMessage&>(*back).geterrorstring(), "why");
  }
}

TEST(ZadMessageTest, RedirectDecoding) {
  const struct {
    std::uint8_t type;
    std::string payload;
    std::string address;  // empty: malformed
    std::uint16_t port;
  } cases[] = {
      {ZAD::IP_ADDRESS_REDIRECT, "c0a801021f97", "192.168.1.2", 8087},
      {ZAD::IP_ADDRESS_REDIRECT, "c0a801021f9700", "192.168.1.2", 8087},
      {ZAD::IP_ADDRESS_REDIRECT, "c0a80102", "", 0},
      {ZAD::IP_ADDRESS_REDIRECT, "c0a801021f", "", 0},
      {ZAD::HOST_NAME_REDIRECT, hexOf(text("console")) + "000050", "console", 80},
      {ZAD::HOST_NAME_REDIRECT, hexOf(text("console")) + "00005000", "console", 80},
      {ZAD::HOST_NAME_REDIRECT, "0061620050", "", 0},
      {ZAD::HOST_NAME_REDIRECT, hexOf(text("console")) + "0000", "", 0},
      {ZAD::HOST_NAME_REDIRECT, hexOf(text("console")), "", 0},
      {ZAD::HOST_NAME_REDIRECT, "610000", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    if (c.address.empty()) {
      try {
        ZAD::Message::createmessage(c.type, bytesOf(c.payload));
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.type == ZAD::IP_ADDRESS_REDIRECT
                                   ? "Malformed IP Address Redirect Message"
                                   : "Malformed Host Name Redirect Message");
      }
      continue;
    }
    const auto m = ZAD::Message::createmessage(c.type, bytesOf(c.payload));
    const auto& redirect = dynamic_cast<const ZAD::RedirectMessage&>(*m);
    EXPECT_EQ(redirect.address, c.address);
    EXPECT_EQ(redirect.port, c.port);
  }
}

TEST(ZadMessageTest, NetworkStatusTexts) {
  const std::pair<int, const char*> cases[] = {
      {0, "OK"},
      {1, "Would Have Blocked"},
      {2, "No Message Available"},
      {-1, "Failed"},
      {-2, "Version Mismatch Failure"},
      {-3, "Not Authorized"},
      {-4, "Already Connected"},
      {3, "UNKNOWN STATUS"},
      {-5, "UNKNOWN STATUS"},
  };
  for (const auto& [status, expected] : cases) EXPECT_STREQ(ZAD::toString(status), expected);
}

// Bytes given to the frame reader as the connection's raw receive would
// give them: a polling read without bytes would block, a waiting read past
// the end fails.
class BufferSource : public ZAD::FrameSource {
 public:
  explicit BufferSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  bool stopping() const override { return false; }
  int receive(std::uint8_t* buffer, int length, bool waitAll) override {
    if (at_ == bytes_.size() && !waitAll) return ZAD::WouldHaveBlocked;
    if (bytes_.size() - at_ < static_cast<std::size_t>(length)) throw ZAD::Failed;
    std::memcpy(buffer, bytes_.data() + at_, static_cast<std::size_t>(length));
    at_ += static_cast<std::size_t>(length);
    return 0;
  }

 private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

TEST(ZadFrameReaderTest, FramesAndHostileLengths) {
  enum Outcome { kMessage, kNone, kRefused, kFailed };
  const struct {
    const char* name;
    std::string bytes;
    Outcome outcome;
    int type;
    std::string payload;
  } cases[] = {
      {"nothing waiting", "", kNone, 0, ""},
      {"no-message length", "ffffffff", kNone, 0, ""},
      {"length 0", "00000000", kRefused, 0, ""},
      {"length 1: the stored zero byte", "0000000109", kMessage, 9, "00"},
      {"okay", "000000030961620000000109", kMessage, 9, "616200"},
      {"type 99 kept", "0000000263ff", kMessage, 99, "ff00"},
      {"length 2^31", "80000000", kRefused, 0, ""},
      {"one above the cap", "04000001", kRefused, 0, ""},
      {"at the cap, truncated", "0400000009", kFailed, 0, ""},
      {"truncated payload", "000000100961", kFailed, 0, ""},
      {"no type byte", "00000005", kFailed, 0, ""},
      {"malformed redirect", "000000030c0102", kFailed, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferSource source(bytesOf(c.bytes));
    try {
      const auto message = ZAD::readFrame(source);
      ASSERT_EQ(message != nullptr, c.outcome == kMessage);
      if (message) {
        EXPECT_EQ(message->msgType, c.type);
        EXPECT_EQ(hexOf(message->msgPayload), c.payload);
      }
    } catch (const ZAD::FrameLengthError& e) {
      EXPECT_EQ(c.outcome, kRefused) << e.what();
    } catch (ZAD::NetworkStatus) {
      EXPECT_EQ(c.outcome, kFailed);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.outcome, kFailed) << e.what();
    }
  }
}

TEST(ZadFrameReaderTest, PayloadsLargerThanOneReadChunk) {
  Bytes payload(3 * (1 << 19) + 7);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 13);
  BufferSource source(ZAD::frameBytes(ZAD::SOAP_REQUEST, payload));
  const auto message = ZAD::readFrame(source);
  ASSERT_NE(message, nullptr);
  payload.push_back(0);
  EXPECT_EQ(message->msgPayload, payload);
}

TEST(ZadGzipTest, MatchesPythonZlibBothWays) {
  Bytes envelope;
  for (int i = 0; i < 3000; ++i) envelope.push_back(static_cast<std::uint8_t>("<soap/>"[i % 7]));
  const Bytes inner = ZAD::frameBytes(ZAD::SOAP_RESPONSE, envelope);
  Bytes consumed = inner;
  ZAD::GzipMessage ours;
  ours.compressMsg(consumed);
  EXPECT_TRUE(consumed.empty());
  ASSERT_GT(ours.msgPayload.size(), 6u);
  EXPECT_EQ(hexOf(Bytes(ours.msgPayload.begin(), ours.msgPayload.begin() + 6)),
            "00000bbd789c");  // 3005 bytes, then the zlib header

  const std::string python = vault_test::runPython(
      "import struct, zlib\n"
      "ours = bytes.fromhex('" +
      hexOf(ours.msgPayload) +
      "')\n"
      "inner = bytes.fromhex('" +
      hexOf(inner) +
      "')\n"
      "size, = struct.unpack('>I', ours[:4])\n"
      "print(zlib.decompress(ours[4:]) == inner and size == len(inner))\n"
      "c = zlib.compressobj(6, zlib.DEFLATED, 15)\n"
      "print((struct.pack('>I', len(inner)) + c.compress(inner) + c.flush()).hex())\n");
  const std::size_t newline = python.find('\n');
  ASSERT_NE(newline, std::string::npos) << python;
  EXPECT_EQ(python.substr(0, newline), "True");
  const std::string theirs =
      python.substr(newline + 1, python.find('\n', newline + 1) - newline - 1);
  EXPECT_EQ(theirs, hexOf(ours.msgPayload));

  // As received: the reader's zero byte follows the stream.
  Bytes received = bytesOf(theirs);
  received.push_back(0);
  auto fromPeer = ZAD::Message::createmessage(ZAD::GZIP_MESSAGE, received);
  auto& gzip = static_cast<ZAD::GzipMessage&>(*fromPeer);
  EXPECT_EQ(gzip.uncompressMsg(), inner);
  EXPECT_EQ(gzip.getcontainedmessagetype(), ZAD::SOAP_RESPONSE);
  EXPECT_EQ(gzip.uncompressMsg(), inner);
}

TEST(ZadGzipTest, HostilePayloadsAreRefused) {
  Bytes frame = ZAD::frameBytes(ZAD::OKAY, text("payload that packs"));
  const std::uint32_t size = static_cast<std::uint32_t>(frame.size());
  ZAD::GzipMessage good;
  good.compressMsg(frame);
  const Bytes stream(good.msgPayload.begin() + 4, good.msgPayload.end());
  const auto withSize = [&](std::uint32_t declared, const Bytes& body) {
    Bytes p = {static_cast<std::uint8_t>(declared >> 24), static_cast<std::uint8_t>(declared >> 16),
               static_cast<std::uint8_t>(declared >> 8), static_cast<std::uint8_t>(declared)};
    p.insert(p.end(), body.begin(), body.end());
    return p;
  };
  const struct {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"shorter than the size", {0, 0, 1}},
      {"declared 4", withSize(4, stream)},
      {"declared 2^31", withSize(0x80000000u, stream)},
      {"declared above the cap", withSize(ZAD::kMaxFrameLength + 1, stream)},
      {"declared larger than the stream", withSize(size + 1, stream)},
      {"declared smaller than the stream", withSize(size - 1, stream)},
      {"truncated stream", withSize(size, Bytes(stream.begin(), stream.end() - 5))},
      {"not zlib", withSize(size, text("plain bytes, not a stream"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZAD::GzipMessage message(c.payload);
    try {
      message.uncompressMsg();
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   "There was a problem uncompressing the message using the zlib library");
    }
  }
  ZAD::GzipMessage exact(withSize(size, stream));
  EXPECT_EQ(exact.uncompressMsg().size(), size);
}

}  // namespace
