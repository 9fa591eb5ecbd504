#include "vault/session/ss_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cipher/cipher_settings.h"
#include "csl/agent_registry.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_progress.h"
#include "patterns/testing/manual_time.h"
#include "platform/registry.h"
#include "vault/rpc_msg.h"
#include "vault/session/ss_codecs.h"
#include "vault/testing/scoped_hooks.h"
#include "vault/testing/vault_peer.h"
#include "vault/testing/vault_test_support.h"

namespace {

using vault_test::VaultPeer;

constexpr const char* kVaultPassword = "pa55-word!";

std::string sessionScenario(const std::string& more = "") {
  return std::string(
             "{\"accounts\": [{\"account\": \"acct\", \"user\": \"operator\", \"password\": \"") +
         kVaultPassword + "\"}]" + (more.empty() ? "" : ", " + more) + "}";
}

// The number after `"key": ` in an event line; -1 when absent.
int64_t eventField(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\": ");
  if (at == std::string::npos) return -1;
  return std::strtoll(line.c_str() + at + key.size() + 4, nullptr, 10);
}

std::vector<int64_t> procedures(const VaultPeer& peer) {
  std::vector<int64_t> numbers;
  for (const std::string& line : peer.calls()) numbers.push_back(eventField(line, "procedure"));
  return numbers;
}

// A port nothing listens on.
int closedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

class RecordingProgress : public VProgress {
 public:
  void BeginObject(const std::string&, int, uint64_t) override {}
  void ClearLine() override {}
  void ShowMessage(int number) override { numbers.push_back(number); }
  void ShowMessage3(int number, const Parameter&, const Parameter&, const Parameter&) override {
    numbers.push_back(number);
  }
  void showMessage(int number, const std::vector<Parameter>&, bool) override {
    numbers.push_back(number);
  }
  // Cancelled once the message `cancelAfter` was shown `cancelAfterTimes`
  // times (0: never).
  bool IsCancelled() override { return cancelAfter != 0 && count(cancelAfter) >= cancelAfterTimes; }
  int count(int number) const {
    return static_cast<int>(std::count(numbers.begin(), numbers.end(), number));
  }
  std::vector<int> numbers;
  int cancelAfter = 0;
  int cancelAfterTimes = 1;
};

class SessionClient : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
  }
  void TearDown() override {
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  void trust(const VaultPeer& peer) {
    const platform::RegistryValue value{platform::kRegSz,
                                        peer.certificateFile() + std::string(1, '\0')};
    ASSERT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, "VaultTlsCaFile", value), 0);
    Encryption::reloadCipherSettings();
  }

  // Parameters for the server text; enciphered, TLS not forced.
  static conninfo params(const std::string& server, bool forceTls = false) {
    conninfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.server, server.c_str());
    std::strcpy(info.account, "acct");
    std::strcpy(info.user, "operator");
    std::strcpy(info.password, kVaultPassword);
    std::strcpy(info.transport, "TCP");
    std::strcpy(info.protocol, "BRTP");
    info.rpcProgram = kStorageServerProgram;
    info.retryPeriod = 1;
    info.retryDelay = 0;
    info.encrypted = true;
    info.forceTls = forceTls;
    return info;
  }
  static std::string at(const VaultPeer& peer) {
    return "127.0.0.1:" + std::to_string(peer.vaultPort());
  }

  vault_test::TempFolder registry_;
  vault_test::ScopedMaxMessageSize limit_;
  const VaultTimings timings_ = vault_test::shortTimings();
};

TEST_F(SessionClient, ServerVersionChoosesTheRpcVersionAndTheMessageLimit) {
  struct Row {
    const char* vaultVersion;
    int32_t rpcVersionBefore;
    int32_t rpcVersion;
    uint32_t maxMessage;
  } const rows[] = {
      {"7.50.0000", 0, 7000, 40960},     {"5.80.0001", 0, 6000, 8192},
      {"5.95.0000", 0, 6000, 32768},     {"7.50.7161", 0, 7001, 139264},
      {"7.50.7140", 0, 7001, 139264},    {"7.50.7162", 0, 7002, 139264},
      {"7.50.7162", 7000, 7000, 139264},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.vaultVersion) + " from " + std::to_string(row.rpcVersionBefore));
    VaultPeer peer(sessionScenario("\"vaultVersion\": \"" + std::string(row.vaultVersion) + "\""));
    trust(peer);
    conninfo info = params(at(peer));
    info.rpcVersion = row.rpcVersionBefore;
    isotime serverTime{};
    int32_t result = 99;
    SsSession* session =
        ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, &result, timings_);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(info.rpcVersion, row.rpcVersion);
    EXPECT_EQ(session->params.rpcVersion, row.rpcVersion);
    EXPECT_EQ(rpc_maxmsgsize.load(), row.maxMessage);
    EXPECT_LE(session->maxSendSize, row.maxMessage);
    EXPECT_LE(session->recvSize, row.maxMessage);
    EXPECT_EQ(session->usablePayload, session->maxSendSize - 512);
    ss_freesession(session);

    const std::vector<std::string> calls = peer.calls();
    ASSERT_FALSE(calls.empty());
    for (size_t i = 0; i < calls.size(); ++i)
      EXPECT_EQ(eventField(calls[i], "version"), row.rpcVersion) << calls[i];
    for (const std::string& packet : peer.events("packet")) {
      EXPECT_LE(eventField(packet, "total"), static_cast<int64_t>(row.maxMessage)) << packet;
    }
  }
}

TEST_F(SessionClient, AddressesAreTriedInOrderAndTheOneThatAnswersIsKept) {
  VaultPeer peer(sessionScenario());
  trust(peer);
  const std::string second = at(peer);
  conninfo info = params("127.0.0.1:" + std::to_string(closedPort()) + ";" + second);
  isotime serverTime{};
  SsSession* session =
      ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(std::string(info.server), second);
  EXPECT_EQ(std::string(session->params.server), second);
  EXPECT_EQ(info.currentServiceNumber, peer.vaultPort());
  EXPECT_EQ(session->kind, kSsExtendedServerSession);
  EXPECT_EQ(session->statusReply.protocolLevel, 3300);
  EXPECT_EQ(session->mgr.sessionId, 0x5EED0001u);
  ss_freesession(session);
}

TEST_F(SessionClient, WithoutAPortOrServiceNumberOnly807IsTried) {
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  RecordingProgress progress;
  conninfo info = params("127.0.0.1");
  info.flags = kConnInfoQuietConnectFailure;
  SsSession* session = nullptr;
  EXPECT_EQ(ss_handshakeattempt(&session, &info, nullptr, nullptr, &progress, nullptr, timings_),
            kSsAttemptFailed);
  EXPECT_EQ(session, nullptr);
  std::vector<std::string> connecting;
  for (size_t i = 0; i < logger.texts.size(); ++i) {
    if (logger.texts[i].find("ID=\"" + std::to_string(msg::kVaultConnecting) + "\"") !=
        std::string::npos) {
      connecting.push_back(logger.texts[i]);
    }
  }
  ASSERT_FALSE(connecting.empty());
  for (const std::string& text : connecting) {
    EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_NE(text.find("807"), std::string::npos) << text;
  }
  EXPECT_EQ(info.currentServiceNumber, 807);
  const std::string numbers = csl::testing::LoggedNumbers(logger);
  EXPECT_NE(numbers.find(std::to_string(msg::kVaultNoConnection)), std::string::npos) << numbers;
  // Quiet: a warning, not an error.
  EXPECT_EQ(logger.severities.back(), csl::kSeverityWarning);
  EXPECT_GE(progress.count(msg::kProgressVaultConnecting), 1);
}

TEST_F(SessionClient, AttemptCountAndTheTransportOfEachRetry) {
  // The first handshake of each peer fails in a way that may be retried.
  struct Row {
    bool forceTls;
    int32_t attempts;
    std::vector<bool> tlsPerConnection;
  } const rows[] = {
      {false, 1, {false, true}},
      {false, 3, {false, true, false}},
      {true, 3, {true, true, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.forceTls) + " " + std::to_string(row.attempts));
    VaultPeer peer(sessionScenario(R"("faults": [{"fault": "emptySessionKey", "times": )" +
                                   std::to_string(row.tlsPerConnection.size() - 1) + "}]"));
    trust(peer);
    conninfo info = params(at(peer), row.forceTls);
    csl::testing::RecordingLogger logger;
    csl::testing::ScopedGlobalLogger scoped(&logger);
    RecordingProgress progress;
    isotime serverTime{};
    int32_t result = 99;
    SsSession* session = ss_connect(&info, &serverTime, nullptr, &progress, row.attempts, nullptr,
                                    &result, timings_);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(info.forceTls, row.forceTls);
    ss_freesession(session);
    EXPECT_EQ(progress.count(msg::kProgressVaultAttempt),
              static_cast<int>(row.tlsPerConnection.size()));
    std::vector<bool> tls;
    for (const std::string& line : peer.events("connection"))
      tls.push_back(line.find("\"tls\": true") != std::string::npos);
    EXPECT_EQ(tls, row.tlsPerConnection);
  }

  // Every handshake fails: two attempts for a count of 1, none for 0.
  for (int32_t attempts : {1, 0}) {
    SCOPED_TRACE(attempts);
    VaultPeer peer(sessionScenario(
        R"("vaultVersion": "7.49.9999", "faults": [{"fault": "emptySessionKey"}])"));
    trust(peer);
    conninfo info = params(at(peer));
    RecordingProgress progress;
    csl::testing::RecordingLogger logger;
    csl::testing::ScopedGlobalLogger scoped(&logger);
    int32_t result = 99;
    EXPECT_EQ(ss_connect(&info, nullptr, nullptr, &progress, attempts, nullptr, &result, timings_),
              nullptr);
    EXPECT_EQ(progress.count(msg::kProgressVaultAttempt), attempts == 1 ? 2 : 0);
    EXPECT_EQ(peer.events("connection").size(), attempts == 1 ? 2u : 0u);
    if (attempts == 1) {
      EXPECT_EQ(result, kSsAttemptRetry);
      EXPECT_EQ(progress.count(msg::kProgressVaultRetrying), 1);
      EXPECT_EQ(progress.count(msg::kProgressVaultAttemptsFailed), 1);
      const std::string numbers = csl::testing::LoggedNumbers(logger);
      EXPECT_NE(numbers.find(std::to_string(msg::kVaultAttemptRetry) + " "), std::string::npos)
          << numbers;
      EXPECT_NE(numbers.find(std::to_string(msg::kVaultAttemptsExhausted) + " "), std::string::npos)
          << numbers;
    }
  }

  // A connection that never comes ends the attempts at once.
  conninfo info = params("127.0.0.1:" + std::to_string(closedPort()));
  RecordingProgress progress;
  int32_t result = 99;
  EXPECT_EQ(ss_connect(&info, nullptr, nullptr, &progress, 3, nullptr, &result, timings_), nullptr);
  EXPECT_EQ(result, kSsAttemptFailed);
  EXPECT_EQ(progress.count(msg::kProgressVaultAttempt), 1);
}

TEST_F(SessionClient, RetryWaitsPassOnTheSessionsClock) {
  // Three attempts whose handshakes fail: the pause comes between attempts.
  {
    VaultPeer peer(sessionScenario(
        R"("vaultVersion": "7.49.9999", "faults": [{"fault": "emptySessionKey"}])"));
    trust(peer);
    patterns::testing::ManualTime time;
    VaultTimings timings;
    timings.clock = &time;
    conninfo info = params(at(peer));
    info.retryDelay = 1;  // bounds the retry period on the manual clock
    EXPECT_EQ(ss_connect(&info, nullptr, nullptr, nullptr, 3, nullptr, nullptr, timings), nullptr);
    EXPECT_EQ(peer.events("connection").size(), 3u);
    EXPECT_EQ(time.Elapsed(), 2 * timings.retryPause);
  }
  // Nothing listens: passes 2 s apart until the 5 s retry period is over.
  {
    patterns::testing::ManualTime time;
    VaultTimings timings;
    timings.clock = &time;
    conninfo info = params("127.0.0.1:" + std::to_string(closedPort()));
    info.retryPeriod = 5;
    info.retryDelay = 2;
    RecordingProgress progress;
    SsSession* session = nullptr;
    EXPECT_EQ(ss_handshakeattempt(&session, &info, nullptr, nullptr, &progress, nullptr, timings),
              kSsAttemptFailed);
    EXPECT_EQ(progress.count(msg::kProgressVaultConnecting), 4);
    EXPECT_EQ(progress.count(msg::kProgressVaultRetryCountdown), 6);
    EXPECT_EQ(time.Elapsed(), 6 * timings.countdownSecond);
  }
  // A delay of 0 still passes a second between passes: six in 5 s, not a
  // loop (cut short by a cancel after 50).
  {
    patterns::testing::ManualTime time;
    VaultTimings timings;
    timings.clock = &time;
    conninfo info = params("127.0.0.1:" + std::to_string(closedPort()));
    info.retryPeriod = 5;
    info.retryDelay = 0;
    RecordingProgress progress;
    progress.cancelAfter = msg::kProgressVaultConnecting;
    progress.cancelAfterTimes = 50;
    SsSession* session = nullptr;
    EXPECT_EQ(ss_handshakeattempt(&session, &info, nullptr, nullptr, &progress, nullptr, timings),
              kSsAttemptFailed);
    EXPECT_EQ(progress.count(msg::kProgressVaultConnecting), 6);
    EXPECT_EQ(time.Elapsed(), 5 * timings.countdownSecond);
  }
}

TEST_F(SessionClient, AVaultLeavingTheConnectionInClearIsRefusedWhenEncryptionIsAsked) {
  struct Row {
    bool encrypted;
    bool connects;
    int logged;
  } const rows[] = {{true, false, msg::kVaultHandshakeFailed},
                    {false, true, msg::kVaultConnectionUnencrypted}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.encrypted);
    VaultPeer peer(sessionScenario(R"("vaultVersion": "7.49.9999", "protectionLevel": 4)"));
    conninfo info = params(at(peer));
    info.encrypted = row.encrypted;
    csl::testing::RecordingLogger logger;
    csl::testing::ScopedGlobalLogger scoped(&logger);
    isotime serverTime{};
    int32_t result = 99;
    SsSession* session =
        ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, &result, timings_);
    EXPECT_EQ(session != nullptr, row.connects);
    // The second attempt goes over TLS and meets a certificate this test does
    // not trust: no further attempt.
    EXPECT_EQ(result, row.connects ? 0 : kSsAttemptUntrusted);
    ss_freesession(session);
    const std::string numbers = csl::testing::LoggedNumbers(logger);
    EXPECT_NE(numbers.find(std::to_string(row.logged) + " "), std::string::npos) << numbers;
  }
}

TEST_F(SessionClient, LoginResultsAndTheirMessages) {
  struct Row {
    int32_t loginResult;
    int message;
  } const rows[] = {{1, msg::kVaultLoggedIn},        {-1, msg::kLoginTimeRefused},
                    {-2, msg::kLoginUserRefused},    {-3, msg::kLoginComputerRefused},
                    {-4, msg::kLoginAddressRefused}, {0, msg::kLoginRefused}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.loginResult);
    VaultPeer peer(sessionScenario("\"loginResult\": " + std::to_string(row.loginResult) +
                                   R"(, "vaultId": "V-17", "vaultVersion": "7.49.9999")"));
    conninfo info = params(at(peer));
    csl::testing::RecordingLogger logger;
    csl::testing::ScopedGlobalLogger scoped(&logger);
    isotime serverTime{};
    SsSession* session =
        ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
    EXPECT_EQ(session != nullptr, row.loginResult > 0);
    const std::string numbers = csl::testing::LoggedNumbers(logger);
    EXPECT_NE(numbers.find(std::to_string(row.message) + " "), std::string::npos) << numbers;
    if (session != nullptr) {
      EXPECT_STREQ(info.vaultId, "V-17");
      EXPECT_STREQ(session->params.vaultId, "V-17");
      EXPECT_TRUE(isValidDateTime(serverTime));
      ss_freesession(session);
    }
    // The caller's password field keeps the enciphered block that was sent.
    EXPECT_EQ(std::strlen(info.password), 102u);
    const std::vector<std::string> logins = peer.calls();
    ASSERT_EQ(procedures(peer).back(), SSCONNECT);
    EXPECT_NE(logins.back().find("\"passwordMatches\": true"), std::string::npos) << logins.back();
    EXPECT_EQ(logins.back().find(kVaultPassword), std::string::npos);
  }
}

TEST_F(SessionClient, AnEmptyUserNameIsRefusedWithoutALoginCall) {
  VaultPeer peer(sessionScenario(R"("vaultVersion": "7.49.9999")"));
  conninfo info = params(at(peer));
  // No server time asked: the session comes back without a login.
  SsSession* session = ss_connect(&info, nullptr, nullptr, nullptr, 1, nullptr, nullptr, timings_);
  ASSERT_NE(session, nullptr);
  info.user[0] = '\0';
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  isotime serverTime{};
  EXPECT_EQ(ss_login(session, &info, &serverTime, nullptr), 0);
  EXPECT_EQ(procedures(peer), (std::vector<int64_t>{SSNULLOP, SSSTATUSEX}));
  EXPECT_EQ(session->lastStatus, 0);
  EXPECT_STREQ(info.password, kVaultPassword);
  const std::string numbers = csl::testing::LoggedNumbers(logger);
  EXPECT_NE(numbers.find(std::to_string(msg::kLoginUserRefused) + " "), std::string::npos)
      << numbers;
  EXPECT_EQ(numbers.find(std::to_string(msg::kStorageCallFailed) + " "), std::string::npos)
      << numbers;
  ss_freesession(session);
}

TEST_F(SessionClient, ExtendedStatusIsAskedFromLevel3000) {
  struct Row {
    int32_t level;
    int extended;
    std::vector<int64_t> procedures;
    int32_t kind;
  } const rows[] = {
      {2999, 1, {SSNULLOP, SSCONNECT}, kSsServerSession},
      {3000, 1, {SSNULLOP, SSSTATUSEX, SSCONNECT}, kSsExtendedServerSession},
      {3000, 0, {SSNULLOP, SSSTATUSEX, SSCONNECT}, kSsServerSession},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.level) + " " + std::to_string(row.extended));
    VaultPeer peer(sessionScenario("\"protocolLevel\": " + std::to_string(row.level) +
                                   R"(, "vaultVersion": "7.49.9999", "results": {"extended": )" +
                                   std::to_string(row.extended) + "}"));
    conninfo info = params(at(peer));
    isotime serverTime{};
    SsSession* session =
        ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->kind, row.kind);
    EXPECT_EQ(procedures(peer), row.procedures);
    // Asked once per session unless forced.
    SsStatusReply reply;
    EXPECT_EQ(ss_status(session, &reply, false), 1);
    EXPECT_EQ(reply.protocolLevel, row.level);
    EXPECT_EQ(procedures(peer).size(), row.procedures.size());
    ss_freesession(session);
  }
}

TEST_F(SessionClient, AnEmptyPasswordGivesASessionWithoutLogin) {
  VaultPeer peer(R"({"accounts": [{"account": "acct", "user": "operator", "password": ""}],
                     "vaultVersion": "7.49.9999"})");
  conninfo info = params(at(peer));
  info.password[0] = '\0';
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  isotime serverTime{};
  SsSession* session =
      ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(procedures(peer), (std::vector<int64_t>{SSNULLOP, SSSTATUSEX}));
  EXPECT_NE(csl::testing::LoggedNumbers(logger).find(std::to_string(msg::kLoginSkippedNoPassword)),
            std::string::npos);
  ss_freesession(session);
}

TEST_F(SessionClient, LoginNeedsAServerSessionAndLevel3) {
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  conninfo info = params("");
  std::strcpy(info.transport, "NULL");
  isotime serverTime{};
  SsSession* session =
      ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->kind, kSsNullSession);
  EXPECT_EQ(ss_login(session, &info, &serverTime, nullptr), 0);
  ss_freesession(session);

  VaultPeer peer(sessionScenario(R"("protocolLevel": 2, "vaultVersion": "7.49.9999")"));
  conninfo low = params(at(peer));
  EXPECT_EQ(ss_connect(&low, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_),
            nullptr);
  EXPECT_EQ(procedures(peer), (std::vector<int64_t>{SSNULLOP}));
  EXPECT_EQ(csl::testing::LoggedNumbers(logger).substr(0, 5),
            std::to_string(msg::kLoginWithoutServer) + " ");
}

TEST_F(SessionClient, ASessionSurvivesADroppedConnectionUnderEachProtection) {
  struct Row {
    int protection;
    bool forceTls;
  } const rows[] = {{1, false}, {2, false}, {3, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.protection);
    // Incoming packets: status, extended status, login, then the status
    // asked again, which is lost with the connection.
    VaultPeer peer(
        sessionScenario("\"protectionLevel\": " + std::to_string(row.protection) +
                        R"(, "vaultVersion": "7.49.9999", "faults": [{"fault": "closeAfterPackets",
                               "direction": "in", "value": 4, "times": 1}])"));
    trust(peer);
    conninfo info = params(at(peer), row.forceTls);
    isotime serverTime{};
    SsSession* session =
        ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
    ASSERT_NE(session, nullptr);
    // A one-second retry period leaves no reconnection attempts.
    EXPECT_EQ(session->mgr.maxReconnectAttempts, 0);
    session->mgr.maxReconnectAttempts = 3;
    session->mgr.reconnectWaitMs = 0;
    SsStatusReply reply;
    EXPECT_EQ(ss_status(session, &reply, true), 1);
    EXPECT_EQ(reply.protocolLevel, 3300);
    EXPECT_EQ(session->lastStatus, 0);
    ss_freesession(session);

    ASSERT_EQ(peer.events("recovery").size() >= 1, true);
    const std::vector<std::string> reconnects = peer.events("recovery");
    EXPECT_EQ(eventField(reconnects.front(), "session"), 0x5EED0001);
    std::vector<int64_t> xids;
    for (const std::string& line : peer.calls()) xids.push_back(eventField(line, "xid"));
    EXPECT_EQ(xids, (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_TRUE(peer.events("out-of-sequence").empty());
  }
}

}  // namespace

namespace {

// Every trace switch on while it lives.
struct AllTraces {
  AllTraces() {
    for (const csl::TraceFlagRecord* r = csl::traceCategoryTable; r->name != nullptr; ++r) {
      saved.push_back(*r->flag);
      *r->flag = true;
    }
    VaultTrace::RPC_DETAIL = true;
  }
  ~AllTraces() {
    size_t i = 0;
    for (const csl::TraceFlagRecord* r = csl::traceCategoryTable; r->name != nullptr; ++r)
      *r->flag = saved[i++];
    VaultTrace::RPC_DETAIL = false;
  }
  std::vector<bool> saved;
};

TEST_F(SessionClient, PasswordsNeverReachATrace) {
  VaultPeer peer(sessionScenario(R"("vaultVersion": "7.49.9999")"));
  vault_test::TraceCapture capture;
  conninfo info = params(at(peer));
  isotime serverTime{};
  SsSession* session = nullptr;
  {
    AllTraces traces;
    session = ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
  }
  ASSERT_NE(session, nullptr);
  ASSERT_FALSE(capture.lines.empty());
  for (const std::string& line : capture.lines)
    EXPECT_EQ(line.find(kVaultPassword), std::string::npos) << line;
  // The session keeps the block that was sent, never the clear text.
  EXPECT_STREQ(session->params.password, info.password);
  ss_freesession(session);
}

}  // namespace

namespace {

TEST_F(SessionClient, ReconnectionSettingsFollowTheRetryParameters) {
  struct Row {
    int32_t period;
    int32_t delay;
    int32_t attempts;
    int32_t waitMs;
  } const rows[] = {{1800, 45, 40, 45000}, {1800, 20, 60, 20000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.delay);
    VaultPeer peer(sessionScenario(R"("vaultVersion": "7.49.9999")"));
    conninfo info = params(at(peer));
    info.retryPeriod = row.period;
    info.retryDelay = row.delay;
    isotime serverTime{};
    SsSession* session =
        ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->mgr.maxReconnectAttempts, row.attempts);
    EXPECT_EQ(session->mgr.reconnectWaitMs, row.waitMs);
    ss_freesession(session);
  }
}

TEST_F(SessionClient, ACancelAfterConnectingEndsTheAttemptWithoutRetry) {
  VaultPeer peer(sessionScenario(R"("vaultVersion": "7.49.9999")"));
  conninfo info = params(at(peer));
  RecordingProgress progress;
  progress.cancelAfter = msg::kProgressVaultConnected;
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  int32_t result = 99;
  isotime serverTime{};
  EXPECT_EQ(ss_connect(&info, &serverTime, nullptr, &progress, 3, nullptr, &result, timings_),
            nullptr);
  EXPECT_EQ(result, kSsAttemptFailed);
  EXPECT_EQ(progress.count(msg::kProgressVaultAttempt), 1);
  EXPECT_NE(csl::testing::LoggedNumbers(logger).find(std::to_string(msg::kCancelledByUser) + " "),
            std::string::npos);
  EXPECT_TRUE(peer.calls().empty());
}

}  // namespace

namespace {

// A listener that never accepts: the kernel completes the connection, and
// the client then waits for the first byte of the vault's answer.
class SilentListener {
 public:
  SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket_, 4);
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(socket_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  // Blocks until a connection waits to be accepted.
  bool waitForConnection() const {
    pollfd waiter{socket_, POLLIN, 0};
    return ::poll(&waiter, 1, -1) == 1;
  }

 private:
  int socket_;
  int port_ = 0;
};

TEST_F(SessionClient, AStopEndsEveryWaitOfAConnectionAtOnce) {
  // Every wait here would last ten minutes; the stop comes once the
  // connection is inside it (or, where nothing shows that, at any moment).
  VaultTimings longWaits;
  longWaits.retryPause = std::chrono::minutes(10);
  longWaits.replyTimeout = std::chrono::minutes(10);
  longWaits.connectWait = std::chrono::minutes(10);
  longWaits.tlsHandshakeWait = std::chrono::minutes(10);
  longWaits.handshakeMessageWait = std::chrono::minutes(10);
  enum class Vault { Peer, NeverAnswers, NoneListens };
  struct Row {
    const char* name;
    Vault vault;
    bool forceTls;
    int32_t attempts;
    int32_t retryPeriod;
    int32_t retryDelay;
    const char* faults;
    // The peer's event after which the connection waits.
    const char* awaited;
  } const rows[] = {
      {"a reply that never comes", Vault::Peer, false, 1, 600, 0,
       R"({"fault": "silence", "service": "vault", "procedure": 0})", "fault"},
      {"the pause between attempts", Vault::Peer, false, 3, 1, 0, R"({"fault": "emptySessionKey"})",
       "fault"},
      {"a TLS handshake without answer", Vault::NeverAnswers, true, 1, 600, 0, nullptr, nullptr},
      {"the countdown between passes", Vault::NoneListens, false, 1, 600, 600, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<VaultPeer> peer;
    std::unique_ptr<SilentListener> listener;
    std::string server = "127.0.0.1:" + std::to_string(closedPort());
    if (row.vault == Vault::Peer) {
      peer = std::make_unique<VaultPeer>(sessionScenario(
          std::string(R"("vaultVersion": "7.49.9999", "faults": [)") + row.faults + "]"));
      server = at(*peer);
    } else if (row.vault == Vault::NeverAnswers) {
      listener = std::make_unique<SilentListener>();
      server = "127.0.0.1:" + std::to_string(listener->port());
    }
    conninfo info = params(server, row.forceTls);
    info.retryPeriod = row.retryPeriod;
    info.retryDelay = row.retryDelay;
    vault_test::ScopedVaultStop stop;
    csl::testing::RecordingLogger logger;
    csl::testing::ScopedGlobalLogger scoped(&logger);
    const auto start = std::chrono::steady_clock::now();
    auto connecting = std::async(std::launch::async, [&] {
      isotime serverTime{};
      return ss_connect(&info, &serverTime, nullptr, nullptr, row.attempts, nullptr, nullptr,
                        longWaits);
    });
    if (peer) {
      while (peer->events(row.awaited).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (listener) {
      ASSERT_TRUE(listener->waitForConnection());
    }
    stop.request();
    SsSession* session = connecting.get();
    EXPECT_EQ(session, nullptr);
    ss_freesession(session);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    // No attempt starts after the stop.
    if (peer) {
      EXPECT_EQ(peer->events("connection").size(), 1u);
    }
  }
}

}  // namespace
