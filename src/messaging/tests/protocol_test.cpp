#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csl/message_ids.h"
#include "messaging/openssl_context.h"
#include "messaging/passthrough_protocol.h"
#include "messaging/testing/test_support.h"
#include "messaging/tls_identity.h"
#include "messaging/tls_protocol.h"
#include "messaging/zmq_message.h"

namespace tavro {
namespace {

using test::ErrorText;

std::string Text(const std::shared_ptr<MessageInterface>& m) {
  return m ? std::string(static_cast<const char*>(m->Data()), static_cast<std::size_t>(m->Size()))
           : "<none>";
}

void Write(MessageProtocolInterface& p, const std::string& text) {
  MessageWrapper m(text.data(), text.size());
  p.WriteMessage(m);
}

TEST(PassthroughProtocolTest, HandsMessagesThroughInOrderAsCopies) {
  PassthroughProtocol protocol;
  std::string first = "one";
  Write(protocol, first);
  first = "changed";
  Write(protocol, "");
  Write(protocol, "three");
  EXPECT_EQ(Text(protocol.GetDataToSend()), "one");
  auto empty = protocol.GetDataToSend();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Size(), 0u);
  EXPECT_EQ(Text(protocol.GetDataToSend()), "three");
  EXPECT_FALSE(protocol.GetDataToSend());

  std::string junk = "not an envelope";
  MessageWrapper in(junk.data(), junk.size());
  EXPECT_TRUE(protocol.ReceiveData(in));
  junk.assign(junk.size(), '?');
  EXPECT_EQ(Text(protocol.ReadMessage()), "not an envelope");
  EXPECT_FALSE(protocol.ReadMessage());
}

// A received ZeroMQ message is passed on without a copy, and stays whole
// after the receiver reuses its own message (as the pump does).
TEST(PassthroughProtocolTest, SharesReceivedZeroMQMessages) {
  PassthroughProtocol protocol;
  for (const std::size_t size : {std::size_t{5}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    ZMQMessage received(bytes.data(), bytes.size());
    const void* content = received.Data();
    ASSERT_TRUE(protocol.ReceiveData(received));
    received.Reset();
    const std::shared_ptr<MessageInterface> message = protocol.ReadMessage();
    EXPECT_EQ(Text(message), bytes);
    // Large content is shared, small content is held in the message itself.
    if (size > 1024) {
      EXPECT_EQ(message->Data(), content);
    }
  }
}

// A reader on another thread that finds a queue empty may look again: every
// message written and received meanwhile still comes out, once and in order.
TEST(PassthroughProtocolTest, ReaderOnAnotherThreadGetsEveryMessageInOrder) {
  constexpr int kCount = 20000;
  PassthroughProtocol protocol;
  std::thread writer([&] {
    for (int i = 0; i < kCount; ++i) {
      Write(protocol, std::to_string(i));
      const std::string in = std::to_string(i);
      MessageWrapper received(in.data(), in.size());
      protocol.ReceiveData(received);
    }
  });
  int sent = 0;
  int read = 0;
  bool inOrder = true;
  while (inOrder && (sent < kCount || read < kCount)) {
    if (sent < kCount) {
      if (auto chunk = protocol.GetDataToSend()) inOrder = Text(chunk) == std::to_string(sent++);
    }
    if (inOrder && read < kCount) {
      if (auto message = protocol.ReadMessage()) inOrder = Text(message) == std::to_string(read++);
    }
  }
  writer.join();
  ASSERT_TRUE(inOrder) << "sent " << sent << ", read " << read;
  EXPECT_FALSE(protocol.GetDataToSend());
  EXPECT_FALSE(protocol.ReadMessage());
}

// One server identity for the whole test binary: key generation is slow.
const TlsIdentity& Identity() {
  static const TlsIdentity identity = GenerateTlsIdentity("test broker");
  return identity;
}

class TLSProtocolTest : public ::testing::Test {
 protected:
  OpenSSLContext clientContext;
  OpenSSLContext serverContext{Identity().certificatePem.data(), Identity().certificatePem.size(),
                               Identity().privateKeyPem.data(), Identity().privateKeyPem.size()};
  test::RecordingXLog xlog;
  test::RecordingTrace trace;

  // Moves every pending chunk from one side to the other; false on a
  // protocol error.
  static bool Pump(MessageProtocolInterface& from, MessageProtocolInterface& to,
                   int* chunks = nullptr) {
    while (auto chunk = from.GetDataToSend()) {
      if (chunks) ++*chunks;
      if (!to.ReceiveData(*chunk)) return false;
    }
    return true;
  }
  // Drives a client and a server until the handshake is over.
  static bool Handshake(MessageProtocolInterface& client, MessageProtocolInterface& server) {
    for (int round = 0; round < 4; ++round) {
      if (!Pump(client, server) || !Pump(server, client)) return false;
    }
    return true;
  }
  static std::vector<std::string> ReadAll(MessageProtocolInterface& p) {
    std::vector<std::string> out;
    while (auto m = p.ReadMessage()) out.push_back(Text(m));
    return out;
  }
};

TEST_F(TLSProtocolTest, ClientSpeaksFirstAndMessagesCrossBothWays) {
  TLSProtocol client(clientContext, xlog, trace);
  TLSProtocol server(serverContext, xlog, trace);
  EXPECT_FALSE(server.GetDataToSend());
  Write(client, "first");
  Write(client, "second");
  // Hello, answer, finish: drive until both queues are quiet.
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(Pump(client, server));
    ASSERT_TRUE(Pump(server, client));
  }
  EXPECT_EQ(ReadAll(server), (std::vector<std::string>{"first", "second"}));
  const std::string big(100000, 'b');
  Write(server, big);
  Write(server, "after");
  int chunks = 0;
  ASSERT_TRUE(Pump(server, client, &chunks));
  EXPECT_EQ(chunks, 2);
  EXPECT_EQ(ReadAll(client), (std::vector<std::string>{big, "after"}));
  EXPECT_TRUE(xlog.Snapshot().empty());
}

TEST_F(TLSProtocolTest, PartialRecordsWaitForTheRest) {
  TLSProtocol client(clientContext, xlog, trace);
  TLSProtocol server(serverContext, xlog, trace);
  ASSERT_TRUE(Handshake(client, server));
  Write(client, "split me");
  auto chunk = client.GetDataToSend();
  ASSERT_TRUE(chunk);
  const std::string bytes = Text(chunk);
  MessageWrapper head(bytes.data(), 3);
  MessageWrapper tail(bytes.data() + 3, bytes.size() - 3);
  EXPECT_TRUE(server.ReceiveData(head));
  EXPECT_FALSE(server.ReadMessage());
  EXPECT_TRUE(server.ReceiveData(tail));
  EXPECT_EQ(ReadAll(server), std::vector<std::string>{"split me"});
}

// Large messages are decrypted into the block the message keeps, small
// ones copied out of a mostly empty block: either way the bytes arrive
// whole, also when the records come split across receives.
TEST_F(TLSProtocolTest, LargeAndSmallMessagesArriveWholeInAnyPieces) {
  TLSProtocol client(clientContext, xlog, trace);
  TLSProtocol server(serverContext, xlog, trace);
  ASSERT_TRUE(Handshake(client, server));
  const std::size_t sizes[] = {1, 16 * 1024, 16 * 1024 + 1, 3 * 1024 * 1024 + 7};
  const std::size_t pieces[] = {1, 3};
  for (const std::size_t size : sizes) {
    for (const std::size_t count : pieces) {
      SCOPED_TRACE(std::to_string(size) + " bytes in " + std::to_string(count) + " pieces");
      std::string message(size, '\0');
      for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<char>((i * 131) ^ (i >> 9));
      Write(client, message);
      auto chunk = client.GetDataToSend();
      ASSERT_TRUE(chunk);
      const std::string bytes = Text(chunk);
      // Uneven cuts, none on a record boundary.
      std::string arrived;
      std::size_t start = 0;
      for (std::size_t piece = 1; piece <= count; ++piece) {
        const std::size_t end =
            piece == count ? bytes.size() : bytes.size() * piece / (count + 1) + 5;
        MessageWrapper part(bytes.data() + start, end - start);
        ASSERT_TRUE(server.ReceiveData(part));
        for (const std::string& text : ReadAll(server)) arrived += text;
        start = end;
      }
      EXPECT_EQ(arrived.size(), message.size());
      EXPECT_TRUE(arrived == message);
      EXPECT_FALSE(client.GetDataToSend());
    }
  }
  EXPECT_TRUE(xlog.Snapshot().empty());
}

TEST_F(TLSProtocolTest, ServerRefusesPlainTextAsFirstData) {
  TLSProtocol server(serverContext, xlog, trace);
  const std::string plain = "GET / HTTP/1.0\r\n\r\n";
  MessageWrapper m(plain.data(), plain.size());
  EXPECT_FALSE(server.ReceiveData(m));
  ASSERT_TRUE(xlog.WaitForNumber(msg::kUnexpectedMessageForm));
  EXPECT_EQ(xlog.Snapshot()[0].GetSeverity(), 2);
  EXPECT_TRUE(trace.Has("Client failed to properly initiate TLS session"));
}

TEST_F(TLSProtocolTest, EstablishedServerRefusesASecondHello) {
  TLSProtocol client(clientContext, xlog, trace);
  TLSProtocol server(serverContext, xlog, trace);
  ASSERT_TRUE(Handshake(client, server));
  TLSProtocol stale(clientContext, xlog, trace);
  EXPECT_FALSE(Pump(stale, server));
  EXPECT_TRUE(trace.Has("Received an unexpected SSL handshake ClientHello message."));
}

TEST_F(TLSProtocolTest, OldProtocolVersionsOnlyWhenAllowed) {
  OpenSSLContext oldClient;
  SSL_CTX_set_security_level(oldClient.handle(), 0);
  SSL_CTX_set_min_proto_version(oldClient.handle(), TLS1_VERSION);
  SSL_CTX_set_max_proto_version(oldClient.handle(), TLS1_1_VERSION);
  auto handshake = [&] {
    TLSProtocol client(oldClient, xlog, trace);
    TLSProtocol server(serverContext, xlog, trace);
    Write(client, "old");
    return Handshake(client, server) ? ReadAll(server) : std::vector<std::string>{};
  };
  EXPECT_TRUE(handshake().empty());
  serverContext.SetMinimumProtocolVersion(TLS1_VERSION);
  EXPECT_EQ(handshake(), std::vector<std::string>{"old"});
}

TEST(TlsIdentityTest, IsGeneratedOnceAndKeptOwnerOnly) {
  char folder[] = "/tmp/tls-identity-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const TlsIdentity made = LoadOrCreateTlsIdentity(folder);
  const TlsIdentity loaded = LoadOrCreateTlsIdentity(folder);
  EXPECT_EQ(made.certificatePem, loaded.certificatePem);
  EXPECT_EQ(made.privateKeyPem, loaded.privateKeyPem);
  for (const char* name : {"/BrokerCertificate.pem", "/BrokerPrivateKey.pem"}) {
    struct stat info {};
    ASSERT_EQ(stat((std::string(folder) + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  OpenSSLContext context(loaded.certificatePem.data(), loaded.certificatePem.size(),
                         loaded.privateKeyPem.data(), loaded.privateKeyPem.size());
  std::filesystem::remove_all(folder);
}

TEST_F(TLSProtocolTest, MemoryContextRejectsMissingPem) {
  const std::string junk = "no pem here";
  auto text = [&](const std::string& cert, const std::string& key) {
    try {
      OpenSSLContext context(cert.data(), cert.size(), key.data(), key.size());
    } catch (const VI18NError& e) {
      return ErrorText(e);
    }
    return std::string("no error");
  };
  EXPECT_EQ(text(junk, junk), "Failed to initialize server certificate.");
  EXPECT_EQ(text(Identity().certificatePem, junk), "Failed to initialize server private key.");
  EXPECT_EQ(text(Identity().certificatePem, Identity().privateKeyPem), "no error");
}

}  // namespace
}  // namespace tavro
