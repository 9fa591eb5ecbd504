#include "messaging/message_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messaging/block_message.h"
#include "messaging/zmq_message.h"

namespace tavro {
namespace {

std::string Bytes(const MessageInterface& m) {
  return std::string(static_cast<const char*>(m.Data()), static_cast<std::size_t>(m.Size()));
}

MessageFrame Decode(const std::string& bytes) {
  return MessageFrame(MessageWrapper(bytes.data(), bytes.size()));
}

TEST(MessageFrameTest, EncodesTheGoldenRequest) {
  MessageFrame frame;
  frame.type = REQUEST;
  frame.requestId = 1;
  frame.destination = "A";
  frame.service = "S";
  frame.version = FRAME_VERSION;
  frame.payload = {'x'};
  const std::string expected(
      "\x80\x00\x00\x00\x01"
      "A\x00"
      "S\x00"
      "\x00"
      "\x08\x06"
      "x",
      13);
  EXPECT_EQ(Bytes(*frame.Encode()), expected);
}

// The sending side encodes the caller's bytes straight into the envelope;
// whatever `payload` holds then is not sent.
TEST(MessageFrameTest, EncodesGivenBytesInPlaceOfThePayload) {
  MessageFrame frame;
  frame.type = REPLY;
  frame.requestId = 1;
  frame.destination = "A";
  frame.version = FRAME_VERSION;
  frame.payload = {'o', 'l', 'd'};
  const std::string expected(
      "\x82\x00\x00\x00\x01"
      "A\x00"
      "\x00"
      "\x00"
      "\x08\x06"
      "x\x00y",
      14);
  EXPECT_EQ(Bytes(*frame.Encode("x\0y", 3)), expected);
  const std::string empty(
      "\x82\x00\x00\x00\x01"
      "A\x00"
      "\x00"
      "\x00"
      "\x08\x06",
      11);
  EXPECT_EQ(Bytes(*frame.Encode(nullptr, 0)), empty);
}

TEST(MessageFrameTest, EncodesEveryFieldInOrderWithNegativeIds) {
  MessageFrame frame;
  frame.type = ERROR;
  frame.requestId = -2;
  frame.destination = "dst";
  frame.service = "";
  frame.sender = "me";
  frame.version = 0x0703;
  frame.payload = {'\0', 'p'};
  const std::string expected(
      "\x83\xFF\xFF\xFF\xFE"
      "dst\x00"
      "\x00"
      "me\x00"
      "\x07\x03"
      "\x00p",
      17);
  const std::string encoded = Bytes(*frame.Encode());
  EXPECT_EQ(encoded, expected);
  const MessageFrame back = Decode(encoded);
  EXPECT_EQ(back.type, ERROR);
  EXPECT_EQ(back.requestId, -2);
  EXPECT_EQ(back.destination, "dst");
  EXPECT_EQ(back.service, "");
  EXPECT_EQ(back.sender, "me");
  EXPECT_EQ(back.version, 0x0703);
  EXPECT_EQ(back.payload, frame.payload);
}

TEST(MessageFrameTest, TypeKeepsOnlyItsLowSevenBits) {
  MessageFrame frame;
  frame.type = 0x85;
  EXPECT_EQ(Decode(Bytes(*frame.Encode())).type, 5);
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::int32_t type;
  std::int32_t requestId;
  std::string destination, service, sender;
  std::uint16_t version;
  std::string payload;
};

TEST(MessageFrameTest, DecodesMalformedInputToDefaultsOrPartialFields) {
  const std::vector<DecodeCase> cases = {
      {"empty", "", 1, 0, "", "", "", 0x0703, ""},
      {"lone versioned byte", "\x82", 2, 0, "", "", "", 0, ""},
      {"no version bit",
       std::string("\x02\x00\x00\x00\x07"
                   "d\x00s\x00r\x00"
                   "tail",
                   15),
       2, 7, "d", "s", "r", 0x0703, "tail"},
      {"truncated id", std::string("\x80\x01\x02", 3), 0, 0x0102, "", "", "", 0, ""},
      {"truncated id, no version bit", std::string("\x00\x01", 2), 0, 1, "", "", "", 0x0703, ""},
      {"unterminated destination",
       std::string("\x80\x00\x00\x00\x01"
                   "de",
                   7),
       0, 1, "de", "", "", 0, ""},
      {"unterminated service",
       std::string("\x80\x00\x00\x00\x01"
                   "d\x00s",
                   8),
       0, 1, "d", "s", "", 0, ""},
      {"half a version",
       std::string("\x81\x00\x00\x00\x01"
                   "\x00\x00\x00"
                   "\x08",
                   9),
       1, 1, "", "", "", 0x08, ""},
      {"empty payload",
       std::string("\x81\x00\x00\x00\x01"
                   "\x00\x00\x00"
                   "\x08\x06",
                   10),
       1, 1, "", "", "", 0x0806, ""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageFrame frame = Decode(c.bytes);
    EXPECT_EQ(frame.type, c.type);
    EXPECT_EQ(frame.requestId, c.requestId);
    EXPECT_EQ(frame.destination, c.destination);
    EXPECT_EQ(frame.service, c.service);
    EXPECT_EQ(frame.sender, c.sender);
    EXPECT_EQ(frame.version, c.version);
    EXPECT_EQ(std::string(frame.payload.begin(), frame.payload.end()), c.payload);
    // The envelope alone, into a frame that held another: the same fields,
    // no payload, and the offset where the payload begins.
    MessageFrame envelope =
        Decode(std::string("\x83\x00\x00\x00\x09"
                           "x\x00y\x00z\x00"
                           "\x07\x03"
                           "old",
                           16));
    const std::size_t offset =
        envelope.ReadEnvelope(MessageWrapper(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(envelope.type, c.type);
    EXPECT_EQ(envelope.requestId, c.requestId);
    EXPECT_EQ(envelope.destination, c.destination);
    EXPECT_EQ(envelope.service, c.service);
    EXPECT_EQ(envelope.sender, c.sender);
    EXPECT_EQ(envelope.version, c.version);
    EXPECT_TRUE(envelope.payload.empty());
    EXPECT_EQ(c.bytes.substr(offset), c.payload);
  }
}

// A received block that no one else holds goes on with the broker's
// envelope written into the room before its payload: the payload does not
// move. Any other message is copied; the bytes are the same either way.
TEST(MessageFrameTest, ReencodesAReceivedBlockInPlaceWhenItMay) {
  // As a requester sends it: no sender, a two-byte payload.
  const std::string received(
      "\x80\x00\x00\x00\x07"
      "dst\x00"
      "svc\x00"
      "\x00"
      "\x08\x06"
      "pl",
      18);
  const std::string routed(
      "\x80\x00\x00\x00\x07"
      "dst\x00"
      "svc\x00"
      "worker1\x00"
      "\x08\x06"
      "pl",
      25);
  struct Case {
    const char* name;
    std::size_t room;
    bool shared;
    bool inPlace;
  };
  const Case cases[] = {
      {"room enough", kEnvelopeRoom, false, true},
      {"room just enough", 7, false, true},
      {"room one byte short", 6, false, false},
      {"held elsewhere too", kEnvelopeRoom, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto block = std::make_shared<BlockMessage>(c.room, received.size());
    std::memcpy(block->Free(), received.data(), received.size());
    block->Filled(received.size());
    MessageFrame frame;
    const std::size_t offset = frame.ReadEnvelope(*block);
    frame.sender = "worker1";
    const char* payload = static_cast<const char*>(block->Data()) + offset;
    std::shared_ptr<MessageInterface> other = c.shared ? block : nullptr;
    const std::shared_ptr<ZMQMessage> encoded = frame.Encode(std::move(block), offset);
    EXPECT_EQ(Bytes(*encoded), routed);
    const char* payloadNow = static_cast<const char*>(encoded->Data()) + routed.size() - 2;
    EXPECT_EQ(payloadNow == payload, c.inPlace);
    if (other) {
      EXPECT_EQ(Bytes(*other), received);
    }
  }
  // A shorter envelope needs no room at all.
  auto block = std::make_shared<BlockMessage>(0, routed.size());
  std::memcpy(block->Free(), routed.data(), routed.size());
  block->Filled(routed.size());
  MessageFrame frame;
  const std::size_t offset = frame.ReadEnvelope(*block);
  frame.sender.clear();
  const char* payload = static_cast<const char*>(block->Data()) + offset;
  const std::shared_ptr<ZMQMessage> encoded = frame.Encode(std::move(block), offset);
  EXPECT_EQ(Bytes(*encoded), received);
  EXPECT_EQ(static_cast<const char*>(encoded->Data()) + received.size() - 2, payload);
  // A ZeroMQ message is copied.
  auto message = std::make_shared<ZMQMessage>(received.data(), received.size());
  EXPECT_EQ(Bytes(*frame.Encode(std::move(message), 16)), received);
}

// A frame read by Share leaves its payload in the message it keeps; a
// payload set afterwards takes its place.
TEST(MessageFrameTest, SharedFrameReadsItsPayloadFromTheMessage) {
  const std::string bytes(
      "\x82\x00\x00\x00\x01"
      "A\x00"
      "\x00"
      "B\x00"
      "\x08\x06"
      "answer",
      18);
  auto message = std::make_shared<ZMQMessage>(bytes.data(), bytes.size());
  const char* payload = static_cast<const char*>(message->Data()) + 12;
  MessageFrame frame;
  frame.Keep(message);
  EXPECT_EQ(frame.type, REPLY);
  EXPECT_EQ(frame.sender, "B");
  EXPECT_TRUE(frame.payload.empty());
  EXPECT_EQ(frame.PayloadData(), payload);
  EXPECT_EQ(frame.PayloadSize(), 6u);
  EXPECT_EQ(Bytes(*frame.Encode()), bytes);
  frame.payload = {'e'};
  EXPECT_EQ(std::string(static_cast<const char*>(frame.PayloadData()), frame.PayloadSize()), "e");
  EXPECT_EQ(Bytes(*frame.Encode()), bytes.substr(0, 12) + "e");

  const std::string bare(
      "\x82\x00\x00\x00\x01"
      "A\x00\x00\x00\x08\x06",
      11);
  MessageFrame empty;
  empty.Keep(std::make_shared<ZMQMessage>(bare.data(), bare.size()));
  EXPECT_EQ(empty.PayloadData(), nullptr);
  EXPECT_EQ(empty.PayloadSize(), 0u);
}

TEST(MessageFrameTest, DecodesANullBuffer) {
  const MessageFrame frame{MessageWrapper(nullptr, 0)};
  EXPECT_EQ(frame.type, 1);
  EXPECT_EQ(frame.version, LEGACY_FRAME_VERSION);
}

}  // namespace
}  // namespace tavro
