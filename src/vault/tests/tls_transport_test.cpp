#include "vault/tls_transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csl/agent_registry.h"
#include "csl/message_ids.h"
#include "csl/testing/test_support.h"
#include "csl/v_error.h"
#include "platform/registry.h"
#include "platform/testing/scoped_hooks.h"
#include "vault/testing/stream_peer.h"
#include "vault/testing/vault_test_support.h"

namespace {

using vault_test::Bytes;
using vault_test::StreamPeer;

using vault_test::framed;

std::string commandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char chunk[512];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

class TLSTransportTest : public ::testing::Test {
 protected:
  // One certificate for every test: names 127.0.0.1 and localhost.
  static void SetUpTestSuite() {
    certificates_ = new vault_test::TempFolder();
    const std::string dir = certificates_->path();
    const std::string made = commandOutput(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
        "/CN=vault "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        dir + "/key.pem -out " + dir + "/cert.pem 2>&1 && echo made");
    ASSERT_NE(made.find("made"), std::string::npos) << made;
    const std::string line =
        commandOutput("openssl x509 -noout -fingerprint -sha256 -in " + dir + "/cert.pem");
    fingerprint_ = new std::string(line.substr(line.find('=') + 1));
    while (!fingerprint_->empty() && fingerprint_->back() == '\n') fingerprint_->pop_back();
  }
  static void TearDownTestSuite() {
    delete certificates_;
    delete fingerprint_;
  }
  void SetUp() override { installed_.emplace(registry_.path()); }
  void TearDown() override { installed_.reset(); }
  std::optional<platform::testing::ScopedRegistryFolder> installed_;

  static std::string certFile() { return certificates_->path() + "/cert.pem"; }
  static std::string tlsScript(const std::string& steps) {
    return "{\"tls\": {\"cert\": \"" + certFile() + "\", \"key\": \"" + certificates_->path() +
           "/key.pem\"}, \"steps\": [" + steps + "]}";
  }
  static void setText(const char* name, const std::string& text) {
    platform::RegistryValue value{platform::kRegSz, text + std::string(1, '\0')};
    ASSERT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, name, value), 0);
  }
  static void setNumber(const char* name, uint32_t number) {
    platform::RegistryValue value{platform::kRegDword,
                                  std::string(reinterpret_cast<const char*>(&number), 4)};
    ASSERT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, name, value), 0);
  }

  static vault_test::TempFolder* certificates_;
  static std::string* fingerprint_;
  vault_test::TempFolder registry_;
};

vault_test::TempFolder* TLSTransportTest::certificates_ = nullptr;
std::string* TLSTransportTest::fingerprint_ = nullptr;

TEST_F(TLSTransportTest, PacketsInTinyRecordsArriveWhole) {
  setText("VaultTlsCaFile", certFile());
  const uint32_t sizes[] = {24, 25, 1000, 143360};
  std::string steps = "[\"recvPacket\"]";
  for (uint32_t size : sizes) {
    steps += ", [\"sendPieces\", \"" + vault_test::hex(framed(size)) + "\", " +
             (size > 1000 ? "5" : "3") + "]";
  }
  // Two packets in one record: the second is already deciphered when the
  // first has been read, and nothing more comes on the socket.
  steps += ", [\"send\", \"" + vault_test::hex(framed(50)) + vault_test::hex(framed(60)) + "\"]";
  steps += ", [\"hold\"]";
  StreamPeer peer(tlsScript(steps));
  TLSTransport transport(peer.connect(), "127.0.0.1");
  EXPECT_TRUE(transport.isSecure());
  const Bytes hello = framed(40);
  EXPECT_EQ(transport.tcpSend(hello.data(), 40), 40);
  EXPECT_EQ(peer.received(), vault_test::hex(hello));
  Bytes buffer(143360);
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    ASSERT_EQ(transport.tcpRecv(buffer.data(), static_cast<int>(buffer.size()), 10),
              static_cast<int>(size));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), framed(size));
  }
  for (uint32_t size : {50u, 60u}) {
    ASSERT_EQ(transport.tcpRecv(buffer.data(), static_cast<int>(buffer.size()), 2),
              static_cast<int>(size));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), framed(size));
  }
}

TEST_F(TLSTransportTest, ANewSessionFollowsTheCloseNotification) {
  setText("VaultTlsCaFile", certFile());
  const Bytes first = framed(100);
  const Bytes second = framed(2000);
  StreamPeer peer(tlsScript("[\"send\", \"" + vault_test::hex(first) +
                            "\"], [\"unwrap\"], [\"rewrap\"], " + "[\"send\", \"" +
                            vault_test::hex(second) + "\"], [\"recvPacket\"], [\"hold\"]"));
  auto socket = peer.connect();
  TLSTransport transport(socket, "localhost");
  Bytes buffer(4096);
  ASSERT_EQ(transport.tcpRecv(buffer.data(), 4096, 10), 100);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 100), first);
  ASSERT_EQ(transport.tcpRecv(buffer.data(), 4096, 10), 2000);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2000), second);
  // The stream goes on both ways over the same socket.
  EXPECT_EQ(transport.getSocket(), socket.get());
  const Bytes reply = framed(64);
  EXPECT_EQ(transport.tcpSend(reply.data(), 64), 64);
  EXPECT_EQ(peer.received(), vault_test::hex(reply));
}

TEST_F(TLSTransportTest, VerificationOfTheVault) {
  struct Row {
    const char* what;
    std::string caFile;
    std::string pins;
    bool allowUnverified;
    const char* host;
    bool accepted;
  };
  const std::string wrongPin(64, 'a');
  const Row rows[] = {
      {"no trust at all", "", "", false, "127.0.0.1", false},
      {"right pin", "", "x;" + *fingerprint_, false, "127.0.0.1", true},
      {"right pin, other name", "", *fingerprint_, false, "vault.example", true},
      {"wrong pin", "", wrongPin, false, "127.0.0.1", false},
      {"CA file, matching address", certFile(), "", false, "127.0.0.1", true},
      {"CA file, matching host name", certFile(), "", false, "localhost", true},
      {"CA file, name mismatch", certFile(), "", false, "vault.example", false},
      {"CA file, address mismatch", certFile(), "", false, "127.0.0.2", false},
      {"opt-out", "", "", true, "vault.example", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    setText("VaultTlsCaFile", row.caFile);
    setText("VaultTlsPinnedCertificates", row.pins);
    setNumber("VaultTlsAllowUnverified", row.allowUnverified ? 1 : 0);
    csl_test::RecordingLogger logger;
    csl_test::ScopedGlobalLogger installed(&logger);
    const Bytes packet = framed(30);
    StreamPeer peer(tlsScript("[\"send\", \"" + vault_test::hex(packet) + "\"], [\"hold\"]"));
    TLSTransport transport(peer.connect(), row.host);
    Bytes buffer(64);
    int code = 0;
    try {
      EXPECT_EQ(transport.tcpRecv(buffer.data(), 64, 10), 30);
    } catch (const TransportError& error) {
      code = error.getErrorCode();
    }
    EXPECT_EQ(code, row.accepted ? 0 : 102);
    std::string logged;
    for (const std::string& text : logger.texts) logged += text + "\n";
    EXPECT_EQ(logged.find("not verified") != std::string::npos, row.allowUnverified) << logged;
    if (!row.accepted) {
      EXPECT_NE(logged.find("certificate verify failed"), std::string::npos) << logged;
    }
  }
}

TEST_F(TLSTransportTest, TimeOutsAndArguments) {
  StreamPeer peer(tlsScript("[\"send\", \"" + vault_test::hex(framed(8)) + "\"], [\"hold\"]"));
  setText("VaultTlsCaFile", certFile());
  TLSTransport transport(peer.connect(), "127.0.0.1");
  Bytes buffer(64);
  ASSERT_EQ(transport.tcpRecv(buffer.data(), 64, 100), 8);
  timeval limit{};
  socklen_t length = sizeof limit;
  ASSERT_EQ(::getsockopt(transport.getSocket()->getDescriptor(), SOL_SOCKET, SO_RCVTIMEO, &limit,
                         &length),
            0);
  EXPECT_EQ(limit.tv_sec, 45);

  // Nothing more comes: the wait ends with -999.
  try {
    transport.tcpRecv(buffer.data(), 64, 1);
    ADD_FAILURE() << "received from a silent peer";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.getErrorCode(), 102);
    EXPECT_EQ(error.getCount(), -999);
  }
  try {
    transport.tcpSend("abc", 3);
    ADD_FAILURE() << "3 bytes were sent";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.getErrorCode(), 100);
    EXPECT_EQ(error.getCount(), 3);
  }
  try {
    transport.tcpRecv(buffer.data(), 3, 1);
    ADD_FAILURE() << "a 3-byte buffer was accepted";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kInvalidArgument);
    EXPECT_EQ(error.GetMessage()->GetFacility(), "BRTP");
    ASSERT_EQ(error.GetMessage()->GetParameters().size(), 1u);
    EXPECT_EQ(error.GetMessage()->GetParameters()[0].GetText(), "TLSTransport::tcpRecv");
  }
}

// A vault that closed the connection makes sends fail; it must not end the
// process with SIGPIPE.
TEST_F(TLSTransportTest, SendToAClosedPeerFails) {
  setText("VaultTlsCaFile", certFile());
  StreamPeer peer(tlsScript("[\"recvPacket\"], [\"close\"]"));
  TLSTransport transport(peer.connect(), "127.0.0.1");
  const Bytes packet = framed(1000);
  ASSERT_EQ(transport.tcpSend(packet.data(), 1000), 1000);
  ASSERT_EQ(peer.received(), vault_test::hex(packet));
  ASSERT_TRUE(peer.done(1));
  int code = 0;
  for (int i = 0; i < 100 && code == 0; ++i) {
    try {
      transport.tcpSend(packet.data(), 1000);
    } catch (const TransportError& error) {
      code = error.getErrorCode();
    }
  }
  EXPECT_EQ(code, 101);
}

}  // namespace
