#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "messaging/openssl_context.h"
#include "messaging/passthrough_protocol.h"
#include "messaging/tests/test_support.h"
#include "messaging/tls_identity.h"
#include "messaging/tls_protocol.h"

namespace tavro {
namespace {

using test::ErrorText;

std::string Text(const std::shared_ptr<MessageInterface>& m) {
  return m ? std::string(static_cast<const char*>(m->Data()), static_cast<std::size_t>(m->Size())) : "<none>";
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
  static bool Pump(MessageProtocolInterface& from, MessageProtocolInterface& to, int* chunks = nullptr) {
    while (auto chunk = from.GetDataToSend()) {
      if (chunks) ++*chunks;
      if (!to.ReceiveData(*chunk)) return false;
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
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(Pump(client, server));
    ASSERT_TRUE(Pump(server, client));
  }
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

TEST_F(TLSProtocolTest, ServerRefusesPlainTextAsFirstData) {
  TLSProtocol server(serverContext, xlog, trace);
  const std::string plain = "GET / HTTP/1.0\r\n\r\n";
  MessageWrapper m(plain.data(), plain.size());
  EXPECT_FALSE(server.ReceiveData(m));
  ASSERT_TRUE(xlog.WaitForNumber(9997));
  EXPECT_EQ(xlog.Snapshot()[0].GetSeverity(), 2);
  EXPECT_TRUE(trace.Has("Client failed to properly initiate TLS session"));
}

TEST_F(TLSProtocolTest, EstablishedServerRefusesASecondHello) {
  TLSProtocol client(clientContext, xlog, trace);
  TLSProtocol server(serverContext, xlog, trace);
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(Pump(client, server));
    ASSERT_TRUE(Pump(server, client));
  }
  TLSProtocol stale(clientContext, xlog, trace);
  EXPECT_FALSE(Pump(stale, server));
  EXPECT_TRUE(trace.Has("Received an unexpected SSL handshake ClientHello message."));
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
