#include "vault/lvr/registration_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cipher/cipher_settings.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/testing/recording_logger.h"
#include "platform/registry.h"
#include "vault/reconnect_hook.h"
#include "vault/rpc_msg.h"
#include "vault/session/ss_client.h"
#include "vault/testing/scoped_hooks.h"
#include "vault/testing/vault_peer.h"
#include "vault/testing/vault_test_support.h"
#include "vault/vault_info.h"

namespace {

using vault_test::VaultPeer;

constexpr const char* kPassword = "pa55-word!";

std::string scenario(const std::string& more = "") {
  return std::string(R"({"accounts": [{"account": "acct", "user": "operator", "password": ")") +
         kPassword + "\"}]" + (more.empty() ? "" : ", " + more) + "}";
}

std::vector<std::string> callsOf(const VaultPeer& peer, int procedure) {
  std::vector<std::string> out;
  for (const std::string& line : peer.calls())
    if (line.find("\"procedure\": " + std::to_string(procedure) + ",") != std::string::npos)
      out.push_back(line);
  return out;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

RegComputerInfo computer(const std::string& host) {
  RegComputerInfo c;
  c.m_hostName = host;
  c.m_hostNameAlias = host;
  c.m_agentVersion = "8.60.8791";
  return c;
}

class RegistrationClient : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
  }
  void TearDown() override {
    if (session_ != nullptr) ss_freesession(session_);
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }

  // A logged-in session with the peer; null on failure.
  SsSession* connect(const VaultPeer& peer) {
    vault_test::trustPeerCertificate(peer);
    conninfo info = vault_test::peerSessionParams(peer, kPassword);
    isotime serverTime{};
    session_ = ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr, timings_);
    return session_;
  }

  // The 4104 lines logged so far, with their severities.
  std::vector<int> failureSeverities() const {
    std::vector<int> out;
    for (size_t i = 0; i < logger_.texts.size(); ++i)
      if (has(logger_.texts[i], "ID=\"" + std::to_string(msg::kStorageCallFailed) + "\""))
        out.push_back(logger_.severities[i]);
    return out;
  }

  vault_test::TempFolder registry_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  vault_test::ScopedMaxMessageSize limit_;
  const VaultTimings timings_ = vault_test::shortTimings();
  SsSession* session_ = nullptr;
};

// Every operation's answer to a vault result of 1, 0, -1 and 2.
TEST_F(RegistrationClient, EachOperationJudgesTheVaultsResult) {
  const int results[] = {1, 0, -1, 2};
  struct Row {
    const char* operation;
    int expected[4];  // for 1, 0, -1, 2
    std::function<int(RegistrationClientImpl&)> run;
  };
  const RegComputerInfo host = computer("host");
  const RegTaskInfo task{"T0000001", "V-1", "C-1", "Nightly"};
  const std::vector<Row> rows = {
      {"registerComputer",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) {
         std::string id = "unchanged";
         const int r = c.registerComputer("V-1", host, id);
         EXPECT_EQ(id, r == 1 ? "C0000001" : "unchanged");
         return r;
       }},
      {"updateComputerRegistration",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) { return c.updateComputerRegistration("V-1", host, host); }},
      {"validateComputer",
       {1, 0, 1, 1},
       [&](RegistrationClientImpl& c) { return int{c.validateComputer("V-1", host)}; }},
      {"setAgentType",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) { return int{c.setAgentType("V-1", "C-1", 3)}; }},
      {"getComputerByName",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) {
         RegComputerInfo found;
         return c.getComputerByName("V-1", "host", found);
       }},
      {"getComputerList",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) {
         RegComputerPage page;
         unsigned more = 77;
         const int r = c.getComputerList(1, "V-1", page, more);
         EXPECT_EQ(more, r == 1 ? 0u : 77u);
         return r;
       }},
      {"createTask",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) {
         std::string id = "unchanged";
         const int r = c.createTask("V-1", "C-1", RegTaskInfo{"", "V-1", "C-1", "Nightly"}, id);
         EXPECT_EQ(id, r == 1 ? "T0000001" : "unchanged");
         return r;
       }},
      {"updateTask",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) { return c.updateTask("V-1", "C-1", task, task); }},
      {"deleteTask",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) { return c.deleteTask("V-1", "C-1", "T0000001"); }},
      {"validateTask",
       {1, 0, 1, 1},
       [&](RegistrationClientImpl& c) { return int{c.validateTask("V-1", "C-1", task)}; }},
      {"getTaskList",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) {
         RegTaskPage page;
         unsigned more = 77;
         return c.getTaskList(1, "V-1", "C-1", page, more);
       }},
      {"uploadConfigFile",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) {
         const unsigned char data[] = {'x'};
         return c.uploadConfigFile("V-1", "C-1", "T0000001", "Schedule.cfg", data, 1,
                                   kConfigChunkFirst | kConfigChunkHasData);
       }},
      {"downloadConfigFile",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) {
         unsigned char buffer[64];
         int length = sizeof buffer, more = -5, status = -5, result = -5;
         const int r = c.downloadConfigFile("V-1", "C-1", "T0000001", "Schedule.cfg", buffer,
                                            length, more, status, result);
         EXPECT_EQ(status, 0);
         EXPECT_NE(result, -5);
         EXPECT_EQ(length, r == 1 ? 5 : 64);
         if (r == 1) {
           EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
         }
         return r;
       }},
      {"getUploadFileList",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) {
         UploadFilePage page;
         return c.getUploadFileList(page);
       }},
      {"getSupportedFeatures",
       {1, 0, -1, 2},
       [&](RegistrationClientImpl& c) {
         VaultInfo info;
         const int r = c.getSupportedFeatures(0, info);
         EXPECT_EQ(info.registrationClient, nullptr);
         EXPECT_TRUE(isFallbackIpListSupported(info));
         return r;
       }},
      {"getAlternatrIvavuList",
       {1, 0, -1, 2},
       [&](RegistrationClientImpl& c) {
         AltVaultSet vaults;
         return c.getAlternatrIvavuList(vaults);
       }},
      {"getLVRBackupStatus",
       {1, 0, -1, 2},
       [&](RegistrationClientImpl& c) {
         std::string token = "mine";
         int status = -9;
         const int r = c.getLVRBackupStatus(token, status);
         EXPECT_EQ(token, r == 1 ? "fresh" : "mine");
         EXPECT_EQ(status, r == 1 ? 4 : -9);
         return r;
       }},
      {"getGlobalId",
       {1, 0, 0, 1},
       [&](RegistrationClientImpl& c) { return c.getGlobalId(1, 2, "ignored"); }},
      {"getLVRTaskBackupStatus",
       {1, 0, -1, 2},
       [&](RegistrationClientImpl& c) {
         std::string token = "mine";
         int status = -9;
         const int r = c.getLVRTaskBackupStatus("V-1", "guid-1", token, status);
         EXPECT_EQ(token, r == 1 ? "fresh" : "mine");
         EXPECT_EQ(status, r == 1 ? 6 : -9);
         return r;
       }},
      {"setBypassSatellite",
       {1, 1, 1, 1},
       [&](RegistrationClientImpl& c) { return int{c.setBypassSatellite(1)}; }},
  };
  for (int column = 0; column < 4; ++column) {
    const int result = results[column];
    SCOPED_TRACE("vault result " + std::to_string(result));
    std::string scripted;
    for (const char* proc :
         {"42001", "42002", "42003", "42004", "42005", "42006", "42007", "42008", "42009", "420010",
          "420011", "420012", "420013", "420014", "420015", "420016", "3000", "3001", "3003"})
      scripted +=
          std::string(scripted.empty() ? "" : ", ") + "\"" + proc + "\": " + std::to_string(result);
    VaultPeer peer(scenario(
        R"("results": {"features": )" + std::to_string(result) +
        R"(}, "features": {"SupportFallbackIpList": "1"}, "registration": {"results": {)" +
        scripted +
        R"(}, "computers": [{"hostName": "host"}], "configFiles": {"Schedule.cfg": "hello"},
            "lvrToken": "fresh", "backupStatus": 4, "taskBackupStatus": {"*": 6}})"));
    ASSERT_NE(connect(peer), nullptr);
    // A vault version that still takes the agent type.
    session_->statusReply.versionWord = (5 << 16) | (5 << 8) | 1;
    RegistrationClientImpl client(session_);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.operation);
      EXPECT_EQ(row.run(client), row.expected[column]);
      EXPECT_EQ(session_->lastStatus, kRpcSuccess);
    }
    // A refusal is no failed call: nothing logged.
    EXPECT_TRUE(failureSeverities().empty());
    ss_freesession(session_);
    session_ = nullptr;
  }
}

TEST_F(RegistrationClient, CallsWithoutAResultReturnWhatTheVaultSent) {
  VaultPeer peer(scenario(R"("registration": {"boundAddresses": {"T-9": "10.9.9.9"},
                             "fallbackAddresses": ["10.0.0.1", "10.0.0.2"],
                             "alternateVaults": [["b", 1800], ["a", 67336], ["b", 1800]]})"));
  ASSERT_NE(connect(peer), nullptr);
  RegistrationClientImpl client(session_);
  EXPECT_EQ(client.getTaskBoundAddress("C-1", "T-9"), "10.9.9.9");
  EXPECT_EQ(client.getFallbackIPList(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  AltVaultSet vaults{{"stale", 1}};
  EXPECT_EQ(client.getAlternatrIvavuList(vaults), 1);
  // 67336 is no port, not 1800.
  EXPECT_EQ(vaults, (AltVaultSet{{"a", 0}, {"b", 1800}}));

  // The arguments as the vault decoded them: the token goes first in 3003.
  std::string token = "tok";
  int status = 0;
  client.getLVRTaskBackupStatus("V-1", "guid-1", token, status);
  const std::vector<std::string> calls = callsOf(peer, kProcGetLVRTaskBackupStatus);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(has(calls[0], R"("vaultId": "V-1")")) << calls[0];
  EXPECT_TRUE(has(calls[0], R"("taskGuid": "guid-1")")) << calls[0];
  EXPECT_TRUE(has(calls[0], R"("tokenLength": 3)")) << calls[0];
}

TEST_F(RegistrationClient, SetAgentTypeCallsOnlyVaultsThatNeedIt) {
  struct Row {
    int major, minor, patch;
    size_t calls;
  } const rows[] = {{5, 5, 2, 0}, {5, 5, 1, 1}, {5, 3, 9, 1}, {4, 9, 9, 1}, {5, 2, 7, 0},
                    {5, 2, 6, 1}, {5, 6, 0, 0}, {6, 0, 0, 0}, {7, 50, 0, 0}};
  VaultPeer peer(scenario());
  ASSERT_NE(connect(peer), nullptr);
  RegistrationClientImpl client(session_);
  size_t before = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor) + "." +
                 std::to_string(row.patch));
    session_->statusReply.versionWord = (row.major << 16) | (row.minor << 8) | row.patch;
    EXPECT_TRUE(client.setAgentType("V-1", "C-1", 0x1A3 & 0xFF));
    const std::vector<std::string> calls = callsOf(peer, kProcSetAgentType);
    EXPECT_EQ(calls.size() - before, row.calls);
    if (calls.size() > before) {
      EXPECT_TRUE(has(calls.back(), R"("agentType": 163)"));
    }
    before = calls.size();
  }
}

TEST_F(RegistrationClient, ElevenComputersTakeThreePages) {
  std::string computers;
  for (int i = 0; i < 11; ++i)
    computers += std::string(i == 0 ? "" : ", ") + R"({"hostName": "host)" + std::to_string(i) +
                 R"(", "customerLocationId": )" + std::to_string(i) + "}";
  VaultPeer peer(scenario(R"("registration": {"computers": [)" + computers + "]}"));
  ASSERT_NE(connect(peer), nullptr);
  RegistrationClientImpl client(session_);
  std::vector<std::string> names;
  unsigned more = 0;
  int newSearch = 1;
  RegComputerPage page;
  while (client.getComputerList(newSearch, "V-1", page, more) == 1) {
    for (uint32_t i = 0; i < page.count; ++i) {
      names.push_back(page.entries[i].m_hostName);
      EXPECT_EQ(page.entries[i].m_customerLocationId, static_cast<int>(names.size()) - 1);
    }
    newSearch = 0;
    if (more == 0) break;
  }
  EXPECT_EQ(names.size(), 11u);
  EXPECT_EQ(names.back(), "host10");
  EXPECT_EQ(callsOf(peer, kProcGetComputerList).size(), 3u);
}

TEST_F(RegistrationClient, AnOverFullPageFailsCleanly) {
  std::string computers;
  for (int i = 0; i < 7; ++i) computers += std::string(i == 0 ? "" : ", ") + R"({"hostName": "h"})";
  VaultPeer peer(scenario(R"("registration": {"pageSize": 6, "computers": [)" + computers + "]}"));
  ASSERT_NE(connect(peer), nullptr);
  RegistrationClientImpl client(session_);
  RegComputerPage page;
  page.count = 3;
  page.entries[0].m_hostName = "kept";
  unsigned more = 9;
  EXPECT_EQ(client.getComputerList(1, "V-1", page, more), -1);
  EXPECT_EQ(session_->lastStatus, kRpcCantDecodeRes);
  EXPECT_EQ(page.count, 3u);
  EXPECT_EQ(page.entries[0].m_hostName, "kept");
  EXPECT_EQ(more, 9u);
  EXPECT_EQ(failureSeverities(), std::vector<int>{csl::kSeverityError});
}

// Runs out of memory where the dropped connection's socket error is logged.
class ThrowingExitBehavior : public run_manager_behavior::DefaultBehavior {
 public:
  void LogSocketError() override { throw std::bad_alloc(); }
};

// Installs the behaviour while it lives.
class ScopedExitBehavior {
 public:
  explicit ScopedExitBehavior(std::shared_ptr<run_manager_behavior::DefaultBehavior> behavior)
      : saved_(reconnectionExitBehavior()) {
    setReconnectionExitBehavior(std::move(behavior));
  }
  ~ScopedExitBehavior() { setReconnectionExitBehavior(saved_); }
  ScopedExitBehavior(const ScopedExitBehavior&) = delete;
  ScopedExitBehavior& operator=(const ScopedExitBehavior&) = delete;

 private:
  std::shared_ptr<run_manager_behavior::DefaultBehavior> saved_;
};

TEST_F(RegistrationClient, ADroppedConnectionIsAFailedCall) {
  // Without reconnection attempts, or with the reconnection refused, the
  // reply is never received (4). Anything thrown inside the call leaves the
  // status at the 3 set before it.
  struct Row {
    const char* faults;
    int attempts;
    bool throwing;
    int32_t status;
  } const rows[] = {
      {R"({"fault": "close", "service": "vault", "procedure": 42003})", 0, false, kRpcCantRecv},
      {R"({"fault": "close", "service": "vault", "procedure": 42003},
          {"fault": "refuseReconnect", "service": "vault"})",
       1, false, kRpcCantRecv},
      {R"({"fault": "close", "service": "vault", "procedure": 42003})", 0, true, kRpcCantSend},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.faults);
    logger_.texts.clear();
    logger_.severities.clear();
    VaultPeer peer(scenario(std::string(R"("faults": [)") + row.faults + "]"));
    ASSERT_NE(connect(peer), nullptr);
    session_->mgr.maxReconnectAttempts = row.attempts;
    session_->mgr.reconnectWaitMs = 0;
    RegistrationClientImpl client(session_);
    {
      ScopedExitBehavior behavior(row.throwing ? std::make_shared<ThrowingExitBehavior>()
                                               : reconnectionExitBehavior());
      EXPECT_FALSE(client.validateComputer("V-1", computer("host")));
    }
    EXPECT_EQ(session_->lastStatus, row.status);
    EXPECT_EQ(failureSeverities(), std::vector<int>{csl::kSeverityError});
    // The connection is gone: later calls fail as well, and never throw.
    std::string id = "unchanged";
    EXPECT_EQ(client.registerComputer("V-1", computer("host"), id), 0);
    EXPECT_EQ(id, "unchanged");
    EXPECT_EQ(client.getTaskBoundAddress("C-1", "T-1"), "");
    EXPECT_TRUE(client.getFallbackIPList().empty());
    EXPECT_FALSE(client.setBypassSatellite(1));
    unsigned char buffer[8];
    int length = 8, more = 5, status = 0, result = 7;
    EXPECT_EQ(
        client.downloadConfigFile("V-1", "C-1", "T-1", "f", buffer, length, more, status, result),
        -1);
    EXPECT_EQ(status, session_->lastStatus);
    EXPECT_NE(status, kRpcSuccess);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(more, 5);
    EXPECT_EQ(failureSeverities().size(), 6u);
    ss_freesession(session_);
    session_ = nullptr;
  }
}

TEST_F(RegistrationClient, AnUndecodableStatusReplyWarnsOnlyForTheComputerCall) {
  const std::string longVerifier(2 * (kMaxAuthBytes + 1), '0');
  VaultPeer peer(scenario(R"("faults": [{"fault": "verifier", "service": "vault", "procedure": 3001,
                  "flavour": 7, "body": ")" +
                          longVerifier + R"("}, {"fault": "verifier", "service": "vault",
                  "procedure": 3003, "flavour": 7, "body": ")" +
                          longVerifier + R"("}])"));
  ASSERT_NE(connect(peer), nullptr);
  RegistrationClientImpl client(session_);
  std::string token = "mine";
  int status = -9;
  EXPECT_EQ(client.getLVRBackupStatus(token, status), 0);
  EXPECT_EQ(session_->lastStatus, kRpcCantDecodeRes);
  EXPECT_EQ(client.getLVRTaskBackupStatus("V-1", "guid-1", token, status), 0);
  EXPECT_EQ(session_->lastStatus, kRpcCantDecodeRes);
  EXPECT_EQ(token, "mine");
  EXPECT_EQ(status, -9);
  EXPECT_EQ(failureSeverities(), (std::vector<int>{csl::kSeverityWarning, csl::kSeverityError}));
}

TEST_F(RegistrationClient, UploadsPassMoreUnchangedAndDownloadsComeInChunks) {
  VaultPeer peer(scenario(R"("registration": {"configFiles": {"pelmar.cfg": "0123456789"},
                             "downloadChunk": 4})"));
  ASSERT_NE(connect(peer), nullptr);
  RegistrationClientImpl client(session_);
  const std::string first = "SECRET-PART-ONE|", second = "two";
  const auto* a = reinterpret_cast<const unsigned char*>(first.data());
  const auto* b = reinterpret_cast<const unsigned char*>(second.data());
  vault_test::TraceCapture capture;
  const bool savedEnter = csl::TraceCategory::ENTER, savedExit = csl::TraceCategory::EXIT;
  csl::TraceCategory::ENTER = csl::TraceCategory::EXIT = true;
  EXPECT_EQ(client.uploadConfigFile("V-1", "C-1", "T-9", "Schedule.cfg", a,
                                    static_cast<uint32_t>(first.size()),
                                    kConfigChunkFirst | kConfigChunkHasData),
            1);
  EXPECT_EQ(client.uploadConfigFile("V-1", "C-1", "T-9", "Schedule.cfg", b,
                                    static_cast<uint32_t>(second.size()), kConfigChunkHasData),
            1);
  EXPECT_EQ(client.uploadConfigFile("V-1", "C-1", "T-9", "Schedule.cfg", nullptr, 0, 0), 1);
  csl::TraceCategory::ENTER = savedEnter;
  csl::TraceCategory::EXIT = savedExit;
  EXPECT_EQ(readFile(peer.stateFolder() + "/uploads/T-9/Schedule.cfg"), first + second);
  std::vector<std::string> mores;
  for (const std::string& call : callsOf(peer, kProcUploadConfigFile))
    mores.push_back(call.substr(call.find("\"more\": "), 9));
  EXPECT_EQ(mores, (std::vector<std::string>{"\"more\": 3", "\"more\": 2", "\"more\": 0"}));
  ASSERT_FALSE(capture.lines.empty());
  for (const std::string& line : capture.lines) EXPECT_FALSE(has(line, "SECRET")) << line;

  // Chunks of four bytes while bit 2 of more is set.
  std::string received;
  unsigned char buffer[8];
  for (int guard = 0; guard < 10; ++guard) {
    int length = sizeof buffer, more = 0, status = -1, result = -1;
    ASSERT_EQ(client.downloadConfigFile("V-1", "C-1", "T-9", "pelmar.cfg", buffer, length, more,
                                        status, result),
              1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result, 1);
    received.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(length));
    if ((more & kConfigChunkHasData) == 0) break;
  }
  EXPECT_EQ(received, "0123456789");
}

TEST_F(RegistrationClient, ADownloadChunkLargerThanTheBufferFails) {
  VaultPeer peer(scenario(R"("registration": {"configFiles": {"pelmar.cfg": "0123456789"},
                             "downloadChunk": 10})"));
  ASSERT_NE(connect(peer), nullptr);
  RegistrationClientImpl client(session_);
  unsigned char buffer[4] = {};
  int length = sizeof buffer, more = 5, status = -1, result = -1;
  EXPECT_EQ(client.downloadConfigFile("V-1", "C-1", "T-9", "pelmar.cfg", buffer, length, more,
                                      status, result),
            -1);
  EXPECT_EQ(status, kRpcCantDecodeRes);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(more, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string(4, '\0'));
}

TEST_F(RegistrationClient, NoSessionIsAFailedCallNotACrash) {
  RegistrationClientImpl client(nullptr);
  std::string id;
  EXPECT_EQ(client.registerComputer("V-1", computer("host"), id), 0);
  EXPECT_FALSE(client.setAgentType("V-1", "C-1", 1));
  VaultInfo info;
  EXPECT_EQ(client.getSupportedFeatures(0, info), 0);
  EXPECT_EQ(failureSeverities().size(), 3u);
}

}  // namespace
