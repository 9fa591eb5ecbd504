#include "vault/handshake.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cipher/aes.h"
#include "cipher/blowfish.h"
#include "cipher/cipher_settings.h"
#include "csl/agent_registry.h"
#include "csl/tests/test_support.h"
#include "csl/v_error.h"
#include "platform/registry.h"
#include "stream_peer.h"
#include "vault/encrypted_transport.h"
#include "vault/netxxx_socket.h"
#include "vault/packet.h"
#include "vault/ss_session.h"
#include "vault/tcp_transport.h"
#include "vault/tls_transport.h"
#include "vault_peer.h"
#include "vault_test_support.h"

namespace {

using vault_test::Bytes;
using vault_test::VaultPeer;

constexpr const char* kPassword = "pa55-word!";

std::string scenario(const std::string& vaultVersion, const std::string& more = "",
                     const std::string& password = kPassword) {
  return "{\"accounts\": [{\"account\": \"acct\", \"user\": \"operator\", \"password\": \"" +
         password + "\"}], \"vaultVersion\": \"" + vaultVersion + "\"" +
         (more.empty() ? "" : ", " + more) + "}";
}

// One handshake attempt as the session opens it: the byte transport (TLS
// from the start in mode 3), a Blowfish128 cipher and the encrypting
// transport over both.
struct Attempt {
  Attempt(const VaultPeer& peer, int32_t mode, const std::string& password = kPassword,
          const std::string& host = "127.0.0.1") {
    socket = vault_test::connectLoopback(peer.vaultPort());
    session.host = host;
    if (mode == ClientInfo::kTls) {
      session.transport = std::make_unique<TLSTransport>(socket, host);
    } else {
      session.transport = std::make_unique<TcpTransport>(socket);
    }
    session.cipher = std::make_unique<Encryption::Blowfish128>();
    session.encryptedTransport =
        std::make_unique<EncryptedTransport>(session.transport.get(), session.cipher.get());
    info.address = "127.0.0.1";
    info.account = "acct";
    info.userName = "operator";
    info.password = password;
    info.securityMode = mode;
    context = std::make_unique<ClientHSContext>(socket, &info, &session);
    handshake = std::make_unique<ClientHandShake>(context.get());
  }

  // The transport the session goes on with after a successful run.
  NetTransport* protectedTransport() {
    switch (handshake->result) {
      case 1:
        return session.encryptedTransport.get();
      case 2: {
        aes = std::make_unique<Encryption::AES>();
        if (aes->open(1, session.encryptedTransport->keyText().c_str()) == 0) return nullptr;
        aesTransport = std::make_unique<EncryptedTransport>(session.transport.get(), aes.get());
        return aesTransport.get();
      }
      default:
        return session.transport.get();
    }
  }

  // An SSNULLOP call in packet 1; the accept status of its reply, or -1.
  int nullCall() {
    NetTransport* transport = protectedTransport();
    if (transport == nullptr) return -1;
    // size, xid, call, RPC 2, program 600000001, version 7002, procedure 0,
    // no credentials, no verifier
    const Bytes call = vault_test::fromHex(
        "0000002c 00005eed 00000000 00000002 23c34601 00001b5a 00000000 00000000 00000000 00000000 "
        "00000000");
    Packet packet = Packet::create(call.data(), static_cast<int32_t>(call.size()), 1,
                                   PCK_COMPUTE_CRC, nullptr, 0);
    transport->tcpSend(packet.data(), packet.length());
    Bytes buffer(Packet::kMaxReceiveLength);
    for (;;) {
      const int n = transport->tcpRecv(buffer.data(), static_cast<int>(buffer.size()), 10);
      Packet reply(buffer.data(), n, 0);
      int32_t length = 0;
      const unsigned char* payload = reply.payload(length);
      if (length == 0) continue;  // an acknowledgement alone
      if (length < 28) return -1;
      // size, xid, reply, accepted, verifier (flavour, length 0), status
      if (vault_test::hex(payload + 4, 12) != "00005eed0000000100000000") return -1;
      return static_cast<int>(packetLengthPrefix(payload + 24));
    }
  }

  std::shared_ptr<NetxxxSocket> socket;
  SsSession session;
  ClientInfo info;
  std::unique_ptr<Encryption::AES> aes;
  std::unique_ptr<EncryptedTransport> aesTransport;
  std::unique_ptr<ClientHSContext> context;
  std::unique_ptr<ClientHandShake> handshake;
};

// The peer's record of a handshake step.
std::string stepEvent(const VaultPeer& peer, int step) {
  for (const std::string& line : peer.events("handshake")) {
    if (line.find("\"step\": " + std::to_string(step) + ",") != std::string::npos) return line;
  }
  return "";
}

// A text as the peer's JSON log would hold it.
std::string asJson(const std::string& text) {
  std::string out;
  char escape[8];
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    }
  }
  return out;
}

std::string allText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class HandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
  }
  void TearDown() override {
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  static void setText(const char* name, const std::string& text) {
    platform::RegistryValue value{platform::kRegSz, text + std::string(1, '\0')};
    ASSERT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, name, value), 0);
  }

  vault_test::TempFolder registry_;
};

TEST_F(HandshakeTest, ModeAndVaultVersionDecideTheSwitchToTls) {
  struct Row {
    int32_t mode;
    const char* vaultVersion;
    bool tlsAfterwards;
    int32_t modeSent;
  } const rows[] = {
      {0, "7.49.9999", false, 0},  {2, "7.49.9999", false, 2}, {2, "7.50.0000", true, 3},
      {2, "10.00.0000", false, 2}, {0, "7.50.0000", false, 0}, {3, "7.50.7162", true, 3},
      {3, "7.49.9999", true, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + " " + row.vaultVersion);
    VaultPeer peer(scenario(row.vaultVersion));
    setText("VaultTlsCaFile", peer.certificateFile());
    Attempt attempt(peer, row.mode);
    ASSERT_EQ(attempt.handshake->run(), 1);
    EXPECT_EQ(attempt.handshake->message2.text, row.vaultVersion);
    EXPECT_EQ(attempt.info.securityMode, row.tlsAfterwards ? 3 : row.mode);
    EXPECT_EQ(attempt.session.transport->isSecure(), row.tlsAfterwards);
    EXPECT_EQ(attempt.context->transport, attempt.session.encryptedTransport.get());
    // The vault's default choice: no extra cipher over TLS, else Blowfish.
    EXPECT_EQ(attempt.handshake->result, row.tlsAfterwards ? 3 : 1);
    EXPECT_EQ(attempt.nullCall(), 0);

    const std::string step3 = stepEvent(peer, 3);
    EXPECT_NE(step3.find("\"mode\": " + std::to_string(row.modeSent) + ","), std::string::npos)
        << step3;
    EXPECT_NE(step3.find(std::string("\"tls\": ") + (row.tlsAfterwards ? "true" : "false")),
              std::string::npos)
        << step3;
    const std::vector<std::string> switches = peer.events("tls-switch");
    const bool switched =
        !switches.empty() && switches[0].find("\"switched\": true") != std::string::npos;
    EXPECT_EQ(switched, row.mode == 2 && row.tlsAfterwards) << allText(switches);
  }
}

TEST_F(HandshakeTest, TheVaultsChoiceSetsTheSessionsProtection) {
  // 1 Blowfish and 2 AES-128, both keyed from the session key; 3 the byte
  // transport alone.
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    VaultPeer peer(scenario("7.49.9999", "\"protectionLevel\": " + std::to_string(level)));
    Attempt attempt(peer, ClientInfo::kEncryption);
    ASSERT_EQ(attempt.handshake->run(), 1);
    EXPECT_EQ(attempt.handshake->result, level);
    const std::string sessionKey = attempt.session.encryptedTransport->keyText();
    EXPECT_EQ(sessionKey.size(), 50u);
    EXPECT_EQ(attempt.handshake->sessionKey, sessionKey);
    EXPECT_EQ(attempt.nullCall(), 0);

    // The vault's log holds neither the password nor the session key.
    const std::string log = allText(peer.events());
    EXPECT_NE(stepEvent(peer, 6), "");
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find(asJson(sessionKey)), std::string::npos);
    EXPECT_EQ(
        log.find(vault_test::hex(reinterpret_cast<const unsigned char*>(sessionKey.data()), 16)),
        std::string::npos);
  }
}

TEST_F(HandshakeTest, RefusalsAndBrokenHandshakesEndTheRun) {
  struct Row {
    const char* what;
    std::string scenario;
    int32_t expected;
    bool transportErrorLogged;
  } const rows[] = {
      {"wrong echo of the client challenge",
       scenario("7.50.7162", "\"faults\": [{\"fault\": \"wrongMessage6Echo\"}]"), 0, false},
      {"empty session key", scenario("7.50.7162", "\"faults\": [{\"fault\": \"emptySessionKey\"}]"),
       -1, false},
      {"unknown user",
       "{\"accounts\": [{\"account\": \"acct\", \"user\": \"someone\", \"password\": \"x\"}]}", 0,
       false},
      {"closed before Message2",
       scenario("7.50.7162", "\"faults\": [{\"fault\": \"closeBeforeMessage\", \"value\": 2}]"), -1,
       true},
      {"closed before Message4",
       scenario("7.50.7162", "\"faults\": [{\"fault\": \"closeBeforeMessage\", \"value\": 4}]"), -1,
       true},
      {"closed before Message6",
       scenario("7.50.7162", "\"faults\": [{\"fault\": \"closeBeforeMessage\", \"value\": 6}]"), -1,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    csl_test::RecordingLogger logger;
    I18NMessage::ThreadLoggerOverride use(&logger);
    VaultPeer peer(row.scenario);
    setText("VaultTlsCaFile", peer.certificateFile());
    Attempt attempt(peer, ClientInfo::kEncryption);
    EXPECT_EQ(attempt.handshake->run(), row.expected);
    EXPECT_EQ(attempt.handshake->result, 0);
    const std::string logged = allText(logger.texts);
    EXPECT_EQ(logged.find("ID=\"4828\"") != std::string::npos, row.transportErrorLogged) << logged;
  }
}

TEST_F(HandshakeTest, AnotherCipherIvFailsCleanly) {
  setText("VaultCipherIV", "0102030405060708");
  Encryption::reloadCipherSettings();
  VaultPeer peer(scenario("7.49.9999"));
  Attempt attempt(peer, ClientInfo::kEncryption);
  const int32_t result = attempt.handshake->run();
  EXPECT_TRUE(result == 0 || result == -1) << result;
  EXPECT_EQ(attempt.handshake->result, 0);
}

TEST_F(HandshakeTest, TheSwitchToTlsChecksTheVaultsName) {
  VaultPeer peer(scenario("7.50.0000"));
  setText("VaultTlsCaFile", peer.certificateFile());
  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  Attempt attempt(peer, ClientInfo::kEncryption, kPassword, "vault.invalid");
  EXPECT_EQ(attempt.handshake->run(), -1);
  EXPECT_TRUE(attempt.session.transport->isSecure());
  EXPECT_EQ(attempt.handshake->result, 0);
  const std::string logged = allText(logger.texts);
  EXPECT_NE(logged.find("certificate verify failed"), std::string::npos) << logged;
  EXPECT_NE(logged.find("ID=\"4828\""), std::string::npos) << logged;
}

TEST_F(HandshakeTest, AnEmptyPasswordSendsMessage4InClear) {
  struct Row {
    int32_t mode;
    bool warned;
  } const rows[] = {{ClientInfo::kEncryption, true}, {ClientInfo::kTls, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    csl_test::RecordingLogger logger;
    I18NMessage::ThreadLoggerOverride use(&logger);
    VaultPeer peer(scenario("7.49.9999", "", ""));
    setText("VaultTlsCaFile", peer.certificateFile());
    Attempt attempt(peer, row.mode, "");
    ASSERT_EQ(attempt.handshake->run(), 1);
    EXPECT_EQ(attempt.nullCall(), 0);
    EXPECT_NE(stepEvent(peer, 4).find("\"enciphered\": false"), std::string::npos)
        << stepEvent(peer, 4);
    EXPECT_EQ(allText(logger.texts).find("ID=\"4827\" C=\"BRTP\" S=\"W\"") != std::string::npos,
              row.warned)
        << allText(logger.texts);
  }
}

// A step that fails in a chosen way, for the runner's error mapping.
class FailingStep : public HSStep {
 public:
  FailingStep(HSContext* context, int how)
      : HSStep(context, nullptr, std::make_unique<SenderScenario>()), how_(how) {}
  int32_t beforeSend() override {
    switch (how_) {
      case 0:
        throw VI18NError(79, 4457, I18NMessage::Parameter("by value"));
      case 1:
        throw static_cast<VError*>(new VI18NError(79, 4457, I18NMessage::Parameter("by pointer")));
      case 2:
        throw TransportError(105, 104, -999);
      case 3:
        throw std::runtime_error("other");
      default:
        return 0;
    }
  }

 private:
  int how_;
};

class CountingStep : public HSStep {
 public:
  CountingStep(HSContext* context, int* runs) : HSStep(context, nullptr, nullptr), runs_(runs) {}
  int32_t run() override {
    ++*runs_;
    return 1;
  }

 private:
  int* runs_;
};

class ScriptedHandShake : public HandShake {
 public:
  ScriptedHandShake(HSContext* context, int how, int* laterRuns) : HandShake(context) {
    steps.push_back(std::make_unique<CountingStep>(context, laterRuns));
    steps.push_back(std::make_unique<FailingStep>(context, how));
    steps.push_back(std::make_unique<CountingStep>(context, laterRuns));
  }
};

TEST_F(HandshakeTest, TheRunnerMapsWhatAStepRaises) {
  for (int how = 0; how < 5; ++how) {
    SCOPED_TRACE(how);
    csl_test::RecordingLogger logger;
    I18NMessage::ThreadLoggerOverride use(&logger);
    HSContext context(nullptr);
    int runs = 0;
    ScriptedHandShake handshake(&context, how, &runs);
    int32_t result = 99;
    VError* raised = nullptr;
    try {
      result = handshake.run();
    } catch (VError* error) {
      raised = error;
    }
    EXPECT_EQ(runs, 1);  // the step after the failing one never runs
    EXPECT_EQ(context.handshake, &handshake);
    if (how <= 1) {
      auto* wrapped = dynamic_cast<VI18NError*>(raised);
      ASSERT_NE(wrapped, nullptr);
      ASSERT_NE(wrapped->GetMessage(), nullptr);
      EXPECT_EQ(wrapped->GetMessage()->GetFacility(), "BRTP");
      EXPECT_EQ(wrapped->GetMessage()->GetNumber(), 5734);
      const auto* inner = dynamic_cast<const VI18NError*>(wrapped->GetInnerError());
      ASSERT_NE(inner, nullptr);
      ASSERT_NE(inner->GetMessage(), nullptr);
      EXPECT_EQ(inner->GetMessage()->GetNumber(), 4457);
      EXPECT_NE(inner->GetTranslatedText().find(how == 0 ? "by value" : "by pointer"),
                std::string::npos)
          << inner->GetTranslatedText();
      delete raised;
    } else {
      EXPECT_EQ(raised, nullptr);
      EXPECT_EQ(result, how == 4 ? 0 : -1);
    }
    const std::string logged = allText(logger.texts);
    EXPECT_EQ(logged.find("ID=\"4828\" C=\"BRTP\" S=\"I\"") != std::string::npos, how == 2)
        << logged;
    if (how == 2) {
      // socket error, count, code
      EXPECT_NE(logged.find("<P T=\"3\">104</P><P T=\"3\">-999</P><P T=\"3\">105</P>"),
                std::string::npos)
          << logged;
    }
  }
  HSContext context(nullptr);
  HandShake empty(&context);
  EXPECT_EQ(empty.run(), -1);
}

}  // namespace
