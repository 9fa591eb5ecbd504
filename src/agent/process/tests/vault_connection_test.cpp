#include "agent/process/vault_connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/vault_settings.h"
#include "agent/process/testing/scripted_registration.h"
#include "agent/process/vault_subsystem.h"
#include "cipher/cipher_settings.h"
#include "csl/agent_registry.h"
#include "csl/ov_trace.h"
#include "csl/testing/recording_logger.h"
#include "disk/device_client.h"
#include "formats/catalog_stream.h"
#include "formats/synch_set.h"
#include "formats/task_data.h"
#include "management/schema/notification_context.h"
#include "patterns/testing/manual_time.h"
#include "platform/registry.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"
#include "vault/conninfo.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_codecs.h"
#include "vault/ss_session.h"
#include "vault/testing/scoped_hooks.h"
#include "vault/testing/vault_peer.h"
#include "vault/testing/vault_test_support.h"
#include "vault/vault_info.h"

namespace {

using vault_test::VaultPeer;
using vorm::PelmarException;
using vorm::VaultConnection;
using vorm::process_testing::Script;
using vorm::process_testing::ScriptedSubsystem;
namespace Status = vorm::Status;
namespace fs = std::filesystem;

constexpr const char* kPassword = "pa55-word!";

std::string Scenario(const std::string& more = "") {
  return std::string(R"({"accounts": [{"account": "acct", "user": "operator", "password": ")") +
         kPassword + R"("}], "vaultId": "VAULT-1")" + (more.empty() ? "" : ", " + more) + "}";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> CallsOf(const VaultPeer& peer, int procedure) {
  std::vector<std::string> out;
  for (const std::string& line : peer.calls())
    if (line.find("\"procedure\": " + std::to_string(procedure) + ",") != std::string::npos)
      out.push_back(line);
  return out;
}

int32_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const PelmarException& e) {
    return e.code;
  }
  return 0;
}

// The parameters of the -800 a connect that must fail answers.
std::vector<std::string> FailedConnectArgs(VaultConnection& connection) {
  try {
    connection.connect();
    ADD_FAILURE() << "connected";
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, -Status::CANNOT_CONNECT_TO_VAULT);
    return e.args;
  }
  return {};
}

// What the scripted registration client answers and what it was asked.

class VaultFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
    disk::InstallDeviceClient();
    info_ = std::make_unique<vorm::AgentInfo>(folder());
    // The agent's settings file without vault slots.
    vorm::config_testing::WriteGlobalFile(info_->getGlobalConfigPath(), "");
  }
  void TearDown() override {
    disk::UninstallDeviceClient();
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  std::string folder() const { return config_.path() + "/"; }
  std::string path(const std::string& name) const { return config_.path() + "/" + name; }

  // Settings of the peer's vault, its certificate trusted.
  agentdata__VaultSettings& settingsFor(const VaultPeer& peer) {
    const platform::RegistryValue value{platform::kRegSz,
                                        peer.certificateFile() + std::string(1, '\0')};
    EXPECT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, "VaultTlsCaFile", value), 0);
    Encryption::reloadCipherSettings();
    settings_.networkAddresses = {"127.0.0.1"};
    settings_.ports = {peer.vaultPort()};
    settings_.account = "acct";
    settings_.username = "operator";
    settings_.password = kPassword;
    settings_.encryptionEnabled = true;
    settings_.agentInfo = info_.get();
    return settings_;
  }
  std::unique_ptr<VaultConnection> connected(const VaultPeer& peer) {
    auto connection = std::make_unique<VaultConnection>(info_.get(), subsystem_);
    connection->m_settings = &settingsFor(peer);
    connection->connect();
    return connection;
  }
  // A "Global.wyvc" with one vault slot.
  void writeSlot(int slot, const std::string& computerId, std::optional<bool> forceTls) {
    VTaskData data(info_->getGlobalConfigPath());
    data.LoadFromFile(info_->getGlobalConfigPath());
    data.SetValue(vault_slot_keys::kComputerId + slot, computerId);
    data.SetValue(vault_slot_keys::kNetAddress + slot, "10.1.1.1");
    if (forceTls) data.SetBool(vault_slot_keys::kForceTls + slot, *forceTls);
    ASSERT_GE(data.SaveToFile(info_->getGlobalConfigPath()), 1);
  }
  std::string slotValue(int key) {
    VTaskData data(info_->getGlobalConfigPath());
    std::string value;
    if (data.LoadFromFile(info_->getGlobalConfigPath()) == 1) data.GetRawValue(key, value);
    return value;
  }

  vault_test::TempFolder registry_;
  vault_test::TempFolder config_;
  std::unique_ptr<vorm::AgentInfo> info_;
  agentdata__VaultSettings settings_;
  Script script_;
  ScriptedSubsystem subsystem_{script_};
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  vault_test::ScopedMaxMessageSize limit_;
};

TEST(VaultConnectionInfo, FollowsTheSettingsWithinTheRecordsLimits) {
  agentdata__VaultSettings settings;
  settings.ports = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  settings.account = std::string(60, 'a');
  settings.username = std::string(60, 'u');
  settings.password = std::string(60, 'p');
  settings.networkAddresses = {std::string(100, 'x'), std::string(100, 'y')};
  settings.vaultGuid = std::string(45, 'g');
  settings.encryptionEnabled = true;
  settings.retryPeriod = 0;
  settings.retryDelay = 45;
  conninfo info;
  vorm::fillConnectionInfo(settings, info);
  EXPECT_EQ(info.serviceNumberCount, 10);
  EXPECT_EQ(info.serviceNumbers[9], 10);
  EXPECT_EQ(std::strlen(info.account), 50u);
  EXPECT_EQ(std::strlen(info.user), 50u);
  EXPECT_EQ(std::strlen(info.password), 50u);
  EXPECT_EQ(std::string(info.server), (std::string(100, 'x') + "; " + std::string(25, 'y')));
  EXPECT_EQ(std::strlen(info.vaultId), 38u);
  EXPECT_EQ(info.rpcProgram, 600000001);
  EXPECT_STREQ(info.transport, "TCP");
  EXPECT_EQ(info.value1[0], 3);
  EXPECT_EQ(info.value1[1], 3);
  // Each attempt is short whatever the settings ask for.
  EXPECT_EQ(info.retryPeriod, 3);
  EXPECT_EQ(info.retryDelay, 3);
  EXPECT_TRUE(info.encrypted);
  wipeConnectionSecrets(&info);
}

TEST(VaultRequest, StartsEmptyAndCutsTheJobNameAt512) {
  req request;
  EXPECT_EQ(request.session, nullptr);
  EXPECT_EQ(request.coninf.server[0], '\0');
  EXPECT_EQ(request.safesetId, 0);
  request.setJobName(std::string(600, 'j'));
  EXPECT_EQ(std::strlen(request.safeset), 512u);
  request.setJobName("Daily");
  EXPECT_STREQ(request.safeset, "Daily");
}

TEST(VaultVersion, TextAndSupportedVersions) {
  struct Row {
    int major, minor, revision;
    const char* text;
    bool supported;
  } const rows[] = {{5, 4, 9, "5.49", false}, {5, 2, 7, "5.27", true},  {5, 5, 2, "5.52", true},
                    {5, 2, 6, "5.26", false}, {6, 0, 0, "6.00", true},  {5, 5, 1, "5.51", false},
                    {5, 6, 0, "5.60", true},  {5, 3, 9, "5.39", false}, {4, 9, 9, "4.99", false}};
  for (const Row& row : rows) {
    const int32_t word = (row.major << 16) | (row.minor << 8) | row.revision;
    EXPECT_EQ(vorm::vaultVersionText(word), row.text);
    EXPECT_EQ(vorm::isSupportedVaultVersion(word), row.supported) << row.text;
  }
}

TEST_F(VaultFrontEnd, ConnectsReadsTheVaultAndDisconnectsAtTheEnd) {
  VaultPeer peer(Scenario(R"("vaultVersion": "7.50.7162", "results": {"features": 0})"));
  subsystem_.scripted = false;
  {
    auto connection = connected(peer);
    ASSERT_NE(connection->m_session, nullptr);
    EXPECT_EQ(connection->m_vaultIdString, "VAULT-1");
    EXPECT_EQ(connection->m_vaultVersion, "7.50");
    EXPECT_NO_THROW(connection->checkVaultVersion());
    EXPECT_TRUE(subsystem_.askedTls) << "a vault without a slot is asked for TLS";
    EXPECT_TRUE(settings_.forceTls);
    EXPECT_FALSE(connection->m_redirectionFlag);
    // The vault refused its feature map.
    EXPECT_EQ(connection->m_features,
              (std::map<std::string, std::string>{{"MaxTaskNameLength", "8"}}));
    EXPECT_FALSE(connection->m_dynamicProductList);
    EXPECT_TRUE(CallsOf(peer, SSDISCONNECT).empty());
  }
  EXPECT_EQ(CallsOf(peer, SSDISCONNECT).size(), 1u);
}

TEST_F(VaultFrontEnd, TheVersionCheckFollowsTheVaultsVersion) {
  struct Row {
    const char* version;
    bool accepted;
  } const rows[] = {
      {"5.49", false}, {"5.27", true}, {"5.52", true}, {"5.26", false}, {"6.00", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    VaultPeer peer(Scenario(std::string(R"("vaultVersion": ")") + row.version + "\""));
    auto connection = connected(peer);
    EXPECT_EQ(connection->m_vaultVersion, row.version);
    EXPECT_EQ(CodeOf([&] { connection->checkVaultVersion(); }),
              row.accepted ? 0 : -Status::INVALID_VAULT_SETTINGS);
  }
}

TEST_F(VaultFrontEnd, WithoutSettingsOrVaultTheConnectionFails) {
  VaultConnection none(info_.get(), subsystem_);
  EXPECT_EQ(CodeOf([&] { none.connect(); }), -Status::INVALID_VAULT_SETTINGS);
  EXPECT_EQ(CodeOf([&] { none.checkVaultVersion(); }), -Status::INVALID_VAULT_SETTINGS);

  int port = 0;
  {
    VaultPeer gone(Scenario());
    port = gone.vaultPort();
  }
  VaultConnection connection(info_.get(), subsystem_);
  settings_.networkAddresses = {"127.0.0.1"};
  settings_.ports = {port};
  settings_.password = kPassword;
  connection.m_settings = &settings_;
  EXPECT_EQ(CodeOf([&] { connection.connect(); }), -Status::CANNOT_CONNECT_TO_VAULT);
  EXPECT_EQ(connection.m_session, nullptr);
}

TEST_F(VaultFrontEnd, FeaturesComeFromTheVault) {
  VaultPeer peer(Scenario());
  script_.featuresResult = 1;
  script_.features = {{"DynamicProductList", "1"}, {"SupportTaskIpBinding", "1"}};
  auto connection = connected(peer);
  EXPECT_TRUE(connection->m_dynamicProductList);
  EXPECT_TRUE(connection->supportsTaskIpBinding());
  std::vector<agentdata__Pair> pairs;
  connection->getSupportedFeaturePairs(pairs);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].field, "DynamicProductList");
  EXPECT_EQ(pairs[1].value, "1");
  EXPECT_FALSE(pairs[1].localizeField);
}

TEST_F(VaultFrontEnd, TheStoredTlsSettingIsRaisedButNeverLowered) {
  struct Row {
    std::optional<bool> stored;
    bool outcome;
    bool asked;
    const char* storedAfter;
  } const rows[] = {
      {true, false, true, "True"},   // a connection in clear keeps asking for TLS
      {false, true, false, "True"},  // TLS once reached is stored
      {false, false, false, "False"},
      {std::nullopt, true, true, ""},  // no key: TLS asked, nothing written
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.storedAfter);
    fs::remove(info_->getGlobalConfigPath());
    writeSlot(2, "COMP-1", row.stored);
    VaultPeer peer(Scenario());
    settings_.vaultComputerId = "COMP-1";
    subsystem_.tlsOutcome = row.outcome;
    logger_.texts.clear();
    auto connection = connected(peer);
    EXPECT_EQ(subsystem_.askedTls, row.asked);
    EXPECT_EQ(slotValue(vault_slot_keys::kForceTls + 2), row.storedAfter);
    EXPECT_EQ(settings_.forceTls, row.asked || row.outcome);
    EXPECT_EQ(csl::testing::LoggedNumbers(logger_).find("11920") != std::string::npos,
              row.asked && !row.outcome);
  }
}

TEST_F(VaultFrontEnd, ASafesetListOfThirtyTwoTakesThreePages) {
  std::string entries = "[";
  for (int i = 1; i <= 32; ++i)
    entries += (i > 1 ? ", " : "") + std::string(R"({"synchnum": )") + std::to_string(i) + "}";
  entries += "]";
  // The vault lists the task under its vault path: node, account, user, task.
  VaultPeer peer(Scenario(R"("listings": {"catalogs": {"127.0.0.1\"acct operator Daily\"::": )" +
                          entries + "}}"));
  auto connection = connected(peer);
  std::vector<VSynchEntry> safesets;
  EXPECT_TRUE(connection->GetSafesetList("COMP-1", "TASK-1", "Daily", safesets));
  ASSERT_EQ(safesets.size(), 32u);
  EXPECT_EQ(safesets[31].m_synchnum, 32u);
  EXPECT_EQ(CallsOf(peer, SSCATALOGS).size(), 3u);
  // The task's validation came first, on the session's own channel.
  EXPECT_EQ(CallsOf(peer, 42009).size(), 1u);
  EXPECT_NE(CallsOf(peer, SSCATALOGS)[0].find("Daily"), std::string::npos);
}

TEST_F(VaultFrontEnd, TheVaultAnswersTaskValidation) {
  VaultPeer peer(Scenario(R"("registration": {"results": {"42009": [0, 1]}})"));
  auto connection = connected(peer);
  const VaultTaskInfo task{"T-7", "VAULT-1", "C-1", "Daily"};
  EXPECT_FALSE(connection->ValidateTask("VAULT-1", "C-1", task));
  EXPECT_EQ(connection->m_session->lastStatus, 0);
  EXPECT_TRUE(connection->ValidateTask("VAULT-1", "C-1", task));
  const std::vector<std::string> calls = CallsOf(peer, 42009);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].find(R"("vaultId": "VAULT-1")"), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find(R"("computerId": "C-1")"), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find(R"("taskName": "Daily")"), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find(R"("taskIdString": "T-7")"), std::string::npos) << calls[0];
}

TEST_F(VaultFrontEnd, CreateJobStoresTheTaskIdsUnderTheSettingsComputer) {
  VaultPeer peer(Scenario());
  settings_.vaultComputerId = "COMP-OWN";
  auto connection = connected(peer);
  VTaskData job;
  EXPECT_EQ(connection->createJob("Daily", job, ""), 0);
  EXPECT_EQ(script_.calls.back(), "createTask COMP-OWN Daily");
  std::string value;
  job.GetValue(212, value);
  EXPECT_EQ(value, "TASK-9");
  job.GetValue(211, value);
  EXPECT_EQ(value, "COMP-OWN");
  job.GetValue(210, value);
  EXPECT_EQ(value, "VAULT-1");
}

TEST_F(VaultFrontEnd, ADownloadArrivesInChunksOrLeavesNothing) {
  VaultPeer peer(Scenario());
  auto connection = connected(peer);
  script_.files["C1||Schedule.cfg"] = "0123456789ABCDEF";
  const std::string target = path("Schedule.cfg");
  EXPECT_TRUE(connection->downloadConfigFile("Schedule.cfg", "VAULT-1", "C1", "", target));
  EXPECT_EQ(ReadFile(target), "0123456789ABCDEF");
  fs::remove(target);

  // Breaks after the second chunk.
  script_.failAtCall = 3;
  VaultConnection second(info_.get(), subsystem_);
  second.m_settings = &settings_;
  second.connect();
  EXPECT_FALSE(second.downloadConfigFile("Schedule.cfg", "VAULT-1", "C1", "", target));
  EXPECT_FALSE(fs::exists(target));

  // A vault file that is not there.
  EXPECT_FALSE(second.downloadConfigFile("None.cfg", "VAULT-1", "C1", "", target));
  EXPECT_FALSE(fs::exists(target));
}

// A download reaches its name only whole and synced (write, fsync, rename,
// folder fsync); one that breaks off leaves no file and no temporary.
TEST_F(VaultFrontEnd, ADownloadIsSyncedBeforeItsRenameAndABreakLeavesNoTemporary) {
  VaultPeer peer(Scenario());
  auto connection = connected(peer);
  script_.files["C1||Schedule.cfg"] = "0123456789ABCDEF";
  const std::string target = path("Schedule.cfg.arriving");
  {
    platform::testing::RecordingFileCalls calls;
    platform::testing::ScopedFileCalls installed(calls);
    ASSERT_TRUE(connection->downloadConfigFile("Schedule.cfg", "VAULT-1", "C1", "", target));
    std::vector<std::string> order;
    for (const std::string& call : calls.Calls())
      if (call != "open" && call != "close" && call != "write") order.push_back(call);
    EXPECT_EQ(order, (std::vector<std::string>{"fsync", "rename", "fsync-dir"}));
    const std::vector<std::string> paths = calls.Paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), target);
  }
  EXPECT_EQ(ReadFile(target), "0123456789ABCDEF");

  script_.failAtCall = 3;
  VaultConnection second(info_.get(), subsystem_);
  second.m_settings = &settings_;
  second.connect();
  EXPECT_FALSE(second.downloadConfigFile("Schedule.cfg", "VAULT-1", "C1", "", target));
  for (const auto& entry : fs::directory_iterator(config_.path()))
    EXPECT_EQ(entry.path().string().find("Schedule.cfg"), std::string::npos) << entry.path();
}

TEST_F(VaultFrontEnd, ALostCallRemovesOnlyItsOwnTarget) {
  VaultPeer peer(Scenario());
  auto connection = connected(peer);
  script_.callNotSent = true;
  // A file the vault's name would match, in the current folder and ours.
  const fs::path previous = fs::current_path();
  fs::current_path(config_.path());
  WriteFile(path("pelmar.cfg"), "decoy");
  WriteFile(path("target.tmp"), "old");
  EXPECT_EQ(CodeOf([&] {
              connection->downloadConfigFile("pelmar.cfg", "VAULT-1", "C1", "", path("target.tmp"));
            }),
            -Status::CANNOT_CONNECT_TO_VAULT);
  fs::current_path(previous);
  EXPECT_EQ(ReadFile(path("pelmar.cfg")), "decoy");
  EXPECT_FALSE(fs::exists(path("target.tmp")));
  EXPECT_NE(csl::testing::LoggedNumbers(logger_).find("10390"), std::string::npos);
}

TEST_F(VaultFrontEnd, RegisteringWithoutAComputerNameUsesTheHostName) {
  VaultPeer peer(Scenario());
  auto connection = connected(peer);
  settings_.computerName = "";
  connection->registerComputer();
  EXPECT_FALSE(script_.registered.m_hostName.empty());
  EXPECT_EQ(script_.registered.m_hostNameAlias, script_.registered.m_hostName);
  EXPECT_EQ(settings_.vaultComputerId, "COMP-NEW");
  EXPECT_EQ(settings_.vaultGuid, "VAULT-1");

  settings_.computerName = "alias-1";
  connection->registerComputer(std::string("host-2"));
  EXPECT_EQ(script_.registered.m_hostName, "host-2");
  EXPECT_EQ(script_.registered.m_hostNameAlias, "alias-1");

  script_.registerResult = 0;
  EXPECT_EQ(CodeOf([&] { connection->registerComputer(); }),
            -Status::CANNOT_REGISTER_AGENT_TO_VAULT);
}

TEST_F(VaultFrontEnd, TheVaultRegistersTheComputer) {
  VaultPeer peer(Scenario(R"("registration": {"results": {"42001": [0, 1], "42003": [0]}})"));
  subsystem_.scripted = false;
  auto connection = connected(peer);
  EXPECT_EQ(CodeOf([&] { connection->registerComputer(); }),
            -Status::CANNOT_REGISTER_AGENT_TO_VAULT);
  EXPECT_TRUE(settings_.vaultComputerId.empty());
  settings_.computerName = "alias-1";
  connection->registerComputer();
  EXPECT_EQ(settings_.vaultComputerId, "C0000001");
  EXPECT_EQ(settings_.vaultGuid, "VAULT-1");
  const std::vector<std::string> calls = CallsOf(peer, 42001);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1].find(R"("hostNameAlias": "alias-1")"), std::string::npos) << calls[1];
  EXPECT_NE(calls[1].find(R"("vaultId": "VAULT-1")"), std::string::npos) << calls[1];
  // A vault of this version needs no agent type call.
  EXPECT_TRUE(CallsOf(peer, 420015).empty());
  EXPECT_FALSE(connection->testRegistration());
  EXPECT_TRUE(connection->testRegistration());
  EXPECT_NE(CallsOf(peer, 42003)[1].find(R"("compIdString": "C0000001")"), std::string::npos);
}

TEST_F(VaultFrontEnd, AlternateVaultsAreCheckedBeforeTheyAreHandedOn) {
  // A line break would become a line of its own in the alternates file.
  VaultPeer peer(Scenario(R"("registration": {"alternateVaults":
      [["w\r\n127.0.0.9", 2546], ["127.0.0.2", 2546], ["127.0.0.3", 0]]})"));
  subsystem_.scripted = false;
  auto connection = connected(peer);
  AltVaultSet vaults{{"stale", 1}};
  connection->getAlternatrIvavuList(vaults);
  EXPECT_EQ(vaults, (AltVaultSet{{"127.0.0.2", 2546}}));
  EXPECT_NE(csl::testing::LoggedNumbers(logger_).find("12620 "), std::string::npos)
      << csl::testing::LoggedNumbers(logger_);
}

// A port on 127.0.0.1 whose connections are refused (bound, never
// listening), or accepted and closed at once, counted.
class TestPort {
 public:
  explicit TestPort(bool accepting) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no test port";
    port_ = ntohs(address.sin_port);
    if (!accepting) return;
    ::listen(fd_, 64);
    thread_ = std::thread([this] {
      for (int connection; (connection = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        ++accepted_;
        ::close(connection);
      }
    });
  }
  ~TestPort() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST_F(VaultFrontEnd, TheRetrySettingsOnlyCountTheLaterAttempts) {
  // Connections made, at the port or as logged; each attempt takes its
  // 3 s whatever the settings say, on a clock that costs no real time.
  struct Row {
    bool accepting;
    int32_t period;
    int32_t delay;
    int connections;
  } const rows[] = {
      // A refusing port: the quick attempt, then one later one of two passes.
      {false, 60, 0, 3},
      {false, 3, 0, 3},
      {false, 0, 0, 3},
      {false, 1800, 60, 3},
      // Accepted and closed: two first attempts, then two later ones for
      // up to a minute of retry period, never more than ten.
      {true, 60, 0, 4},
      {true, 3, 0, 4},
      {true, 0, 0, 4},
      {true, 120, 30, 6},
      {true, 1800, 60, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.accepting) + " " + std::to_string(row.period) + "/" +
                 std::to_string(row.delay));
    logger_.texts.clear();
    logger_.severities.clear();
    TestPort port(row.accepting);
    patterns::testing::ManualTime clock;
    VaultTimings timings;
    timings.clock = &clock;
    vorm::RedirectingVaultSubsystem subsystem(timings);
    VaultConnection connection(info_.get(), subsystem);
    settings_.networkAddresses = {"127.0.0.1"};
    settings_.ports = {port.port()};
    settings_.retryPeriod = row.period;
    settings_.retryDelay = row.delay;
    settings_.agentInfo = info_.get();
    connection.m_settings = &settings_;
    const std::vector<std::string> args = FailedConnectArgs(connection);
    // The answer names the address and port, and whether it was reached.
    ASSERT_EQ(args.size(), 1u);
    EXPECT_NE(args[0].find("127.0.0.1 on port " + std::to_string(port.port())), std::string::npos)
        << args[0];
    EXPECT_NE(args[0].find(row.accepting ? "was reached but closed the connection"
                                         : "could not be reached"),
              std::string::npos)
        << args[0];
    // A vault that is reached: 2 + N connections, 30 s apart but for the
    // first two of the second round, N the later attempts (at least two).
    if (row.accepting) {
      EXPECT_EQ(clock.Elapsed(), std::chrono::seconds(30 * (row.connections - 2)));
    }
    size_t logged = 0;
    for (const std::string& text : logger_.texts)
      logged += text.find("ID=\"4746\"") != std::string::npos;
    EXPECT_EQ(logged, static_cast<size_t>(row.connections));
    if (row.accepting) {
      EXPECT_EQ(port.accepted(), row.connections);
    }
    // A few lines per connection, not a log that rolls over.
    EXPECT_LE(logger_.texts.size(), static_cast<size_t>(8 * row.connections + 8));
  }
}

// A port on 127.0.0.1 that accepts connections and never says a word on
// them; each is closed after `hold`.
class SilentPort {
 public:
  explicit SilentPort(std::chrono::milliseconds hold) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(fd_, 64) != 0)
      ADD_FAILURE() << "no test port";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, hold] {
      std::vector<std::pair<int, std::chrono::steady_clock::time_point>> held;
      while (!stop_) {
        pollfd waiter{fd_, POLLIN, 0};
        const int ready = ::poll(&waiter, 1, 20);
        const auto now = std::chrono::steady_clock::now();
        if (ready > 0) {
          const int connection = ::accept(fd_, nullptr, nullptr);
          if (connection >= 0) held.emplace_back(connection, now);
        }
        for (auto it = held.begin(); it != held.end();) {
          if (now - it->second < hold) {
            ++it;
            continue;
          }
          ::close(it->first);
          it = held.erase(it);
        }
      }
      for (const auto& connection : held) ::close(connection.first);
    });
  }
  ~SilentPort() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(VaultFrontEnd, ASilentVaultEndsTheConnectWithinItsTimeOuts) {
  // Without a deadline a silent vault holds each attempt until it closes
  // the connection (kHold) or for the transport's 120 s receive wait.
  constexpr auto kHold = std::chrono::seconds(60);
  VaultTimings timings;
  timings.retryPause = std::chrono::milliseconds(0);
  timings.countdownSecond = std::chrono::milliseconds(10);
  timings.tlsHandshakeWait = std::chrono::milliseconds(300);
  timings.handshakeMessageWait = std::chrono::milliseconds(1000);
  timings.replyTimeout = std::chrono::milliseconds(300);
  timings.callSlice = std::chrono::milliseconds(100);
  enum class Silence { kTcp, kAfterHandshake };
  struct Row {
    const char* name;
    Silence silence;
    // What ended each attempt, as logged.
    const char* ended;
  } const rows[] = {
      {"accepts and never starts TLS", Silence::kTcp, "did not complete the TLS handshake"},
      {"never answers the first call", Silence::kAfterHandshake, "RPC-E-TIMEDOUT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    logger_.texts.clear();
    std::unique_ptr<SilentPort> silent;
    std::unique_ptr<VaultPeer> peer;
    int port = 0;
    if (row.silence == Silence::kTcp) {
      silent = std::make_unique<SilentPort>(kHold);
      port = silent->port();
      settings_.networkAddresses = {"127.0.0.1"};
      settings_.encryptionEnabled = true;
      settings_.agentInfo = info_.get();
    } else {
      peer = std::make_unique<VaultPeer>(
          Scenario(R"("faults": [{"fault": "silence", "service": "vault", "procedure": 0}])"));
      settingsFor(*peer);
      port = peer->vaultPort();
    }
    settings_.ports = {port};
    settings_.retryPeriod = 0;
    settings_.retryDelay = 0;
    vorm::RedirectingVaultSubsystem subsystem(timings);
    VaultConnection connection(info_.get(), subsystem);
    connection.m_settings = &settings_;
    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> args = FailedConnectArgs(connection);
    // Four attempts, each ending at its short time-out (plus a handshake
    // with the peer), far below the silence they meet.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_NE(args[0].find("127.0.0.1 on port " + std::to_string(port)), std::string::npos)
        << args[0];
    size_t ended = 0;
    for (const std::string& text : logger_.texts)
      ended += text.find(row.ended) != std::string::npos;
    EXPECT_EQ(ended, 4u);
  }
}

TEST_F(VaultFrontEnd, AFailedConnectionSaysWhy) {
  struct Row {
    const char* name;
    bool trusted;
    const char* password;
    const char* named;
  } const rows[] = {
      {"untrusted certificate", false, kPassword, "VaultTlsCaFile"},
      {"wrong password", true, "wrong", "refused the account, user name or password"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VaultPeer peer(Scenario());
    subsystem_.scripted = false;
    auto connection = std::make_unique<VaultConnection>(info_.get(), subsystem_);
    connection->m_settings = &settingsFor(peer);
    if (!row.trusted)
      platform::LocalMachine().WriteValue(kAgentRegistryKey, "VaultTlsCaFile",
                                          {platform::kRegSz, std::string(1, '\0')});
    Encryption::reloadCipherSettings();
    settings_.password = row.password;
    std::vector<std::string> args;
    try {
      connection->connect();
      ADD_FAILURE() << "connected";
    } catch (const PelmarException& e) {
      EXPECT_EQ(e.code, -Status::CANNOT_CONNECT_TO_VAULT);
      args = e.args;
    }
    ASSERT_EQ(args.size(), 1u);
    EXPECT_NE(args[0].find(row.named), std::string::npos) << args[0];
  }
}

TEST_F(VaultFrontEnd, AComputerIsNotRegisteredWhereTheAgentCannotKeepIt) {
  // The agent's settings missing, or a folder where they belong.
  for (const bool folderInPlace : {false, true}) {
    SCOPED_TRACE(folderInPlace);
    VaultPeer peer(Scenario());
    subsystem_.scripted = false;
    auto connection = connected(peer);
    fs::remove(info_->getGlobalConfigPath());
    if (folderInPlace) fs::create_directory(info_->getGlobalConfigPath());
    EXPECT_EQ(CodeOf([&] { connection->registerComputer(); }), -15);
    EXPECT_TRUE(CallsOf(peer, 42001).empty());
    EXPECT_TRUE(settings_.vaultComputerId.empty());
    fs::remove(info_->getGlobalConfigPath());
    vorm::config_testing::WriteGlobalFile(info_->getGlobalConfigPath(), "");
  }
}

TEST_F(VaultFrontEnd, JobSummariesNameTheLocalJob) {
  VaultPeer peer(Scenario());
  auto connection = connected(peer);
  script_.tasks["0123456789AB"] = {{"77", "VAULT-1", "0123456789AB", "Daily"}};
  agentdata__VaultComputer computer;
  computer.computerId = "0123456789AB";
  computer.hostName = "HV01";
  std::vector<agentdata__JobInfo> jobs;
  connection->loadJobsForComputer(computer, jobs);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].jobId, "Daily~HV01~01234567:77");
  EXPECT_EQ(jobs[0].name, "Daily");
  EXPECT_EQ(jobs[0].computerName, "HV01");
  EXPECT_EQ(jobs[0].vaultComputerId, "0123456789AB");
  EXPECT_FALSE(jobs[0].nativeJob);
}

// A job file as the vault keeps it.
std::string JobText(const std::string& destination) {
  VTaskData job;
  job.SetValue(1001, destination);
  std::string text;
  job.Serialize(text, 0);
  return text;
}

TEST_F(VaultFrontEnd, ADownloadedJobPointsAtTheChosenSlot) {
  VaultPeer peer(Scenario());
  writeSlot(0, "AGENT-0", std::nullopt);
  writeSlot(3, "OTHER-3", std::nullopt);
  auto connection = connected(peer);
  script_.tasks["0123456789AB"] = {{"77", "VAULT-1", "0123456789AB", "Daily"},
                                   {"78", "VAULT-1", "0123456789AB", "Local"}};
  script_.files["0123456789AB|77|Daily.wyvc"] = JobText("Server3:");
  script_.files["0123456789AB|78|Local.wyvc"] = JobText("/backups/local");
  agentdata__VaultComputer owner;
  owner.computerId = "0123456789AB";
  owner.hostName = "HV01";

  connection->downloadJobForComputer("AGENT-0", owner, "Daily", 0);
  const std::string daily = path("Daily~HV01~01234567.wyvc");
  VTaskData job(daily);
  ASSERT_EQ(job.LoadFromFile(daily), 1);
  std::string value;
  job.GetValue(1001, value);
  EXPECT_EQ(value, "Server0:");
  job.GetValue(216, value);
  EXPECT_EQ(value, "Daily");
  job.GetValue(217, value);
  EXPECT_EQ(value, "HV01");
  // Slot 0 holds another computer than the job's owner.
  job.GetValue(218, value);
  EXPECT_EQ(value, "0123456789AB");
  job.GetValue(211, value);
  EXPECT_EQ(value, "AGENT-0");

  connection->downloadJobForComputer("AGENT-0", owner, "Local", 0);
  VTaskData local(path("Local~HV01~01234567.wyvc"));
  ASSERT_EQ(local.LoadFromFile(path("Local~HV01~01234567.wyvc")), 1);
  local.GetValue(1001, value);
  EXPECT_EQ(value, "/backups/local");
  EXPECT_EQ(local.findEntry(218), nullptr);

  // Once more: the job exists.
  EXPECT_EQ(CodeOf([&] { connection->downloadJobForComputer("AGENT-0", owner, "Daily", 0); }),
            -Status::JOB_ALREADY_EXISTS);
  EXPECT_TRUE(fs::exists(daily));
  // A name the vault does not list: nothing happens.
  EXPECT_EQ(CodeOf([&] { connection->downloadJobForComputer("AGENT-0", owner, "Weekly", 0); }), 0);
}

// The job-mode processor as the front end hands it the downloaded job: only
// the password its sessions would log in with is kept.
class JobPasswordRecorder : public ScriptedSubsystem {
 public:
  using ScriptedSubsystem::ScriptedSubsystem;
  bool processJob(synchreq& request, const std::string&) override {
    passwords.emplace_back(request.coninf.password);
    return true;
  }
  std::vector<std::string> passwords;
};

TEST_F(VaultFrontEnd, ADownloadedJobIsResynchronisedWithTheClearPassword) {
  VaultPeer peer(Scenario());
  writeSlot(0, "AGENT-0", std::nullopt);
  JobPasswordRecorder subsystem(script_);
  VaultConnection connection(info_.get(), subsystem);
  connection.m_settings = &settingsFor(peer);
  connection.connect();
  // The login left its enciphered block in the session's parameters.
  ASSERT_NE(std::string(connection.m_session->params.password), kPassword);
  script_.tasks["0123456789AB"] = {{"77", "VAULT-1", "0123456789AB", "Daily"}};
  script_.files["0123456789AB|77|Daily.wyvc"] = JobText("Server3:");
  agentdata__VaultComputer owner;
  owner.computerId = "0123456789AB";
  owner.hostName = "HV01";

  connection.downloadJobForComputer("AGENT-0", owner, "Daily", 0);
  EXPECT_EQ(subsystem.passwords, std::vector<std::string>{kPassword});
}

TEST_F(VaultFrontEnd, AJobDownloadThatFailsLeavesNoFile) {
  VaultPeer peer(Scenario());
  writeSlot(0, "0123456789AB", std::nullopt);
  auto connection = connected(peer);
  agentdata__VaultComputer owner;
  owner.computerId = "0123456789AB";
  owner.hostName = "HV01";
  script_.tasks["0123456789AB"] = {{"77", "VAULT-1", "0123456789AB", "Daily"},
                                   {"79", "VAULT-1", "0123456789AB", "../x"}};
  script_.files["0123456789AB|77|Daily.wyvc"] = JobText("Server0:");
  script_.files["0123456789AB|79|../x.wyvc"] = JobText("Server0:");
  const std::string daily = path("Daily~HV01~01234567.wyvc");

  struct Row {
    const char* name;
    bool taskValid;
    bool jobResult;
    int failAtCall;
    int32_t code;
    bool fileStays;
  } const rows[] = {
      {"Daily", false, true, 0, -Status::VAULT_JOB_INVALID, false},
      {"Daily", true, true, 2, -Status::VAULT_JOB_DOWNLOAD_FAILURE, false},
      {"Daily", true, false, 0, -Status::VAULT_JOB_DOWNLOAD_FAILURE, true},
      {"../x", true, true, 0, -Status::VAULT_JOB_INVALID, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(daily);
    script_.taskValid = row.taskValid;
    subsystem_.jobResult = row.jobResult;
    script_.failAtCall = row.failAtCall;
    script_.chunk = 8;
    auto fresh = connected(peer);
    try {
      fresh->downloadJobForComputer("AGENT-0", owner, row.name, 0);
      ADD_FAILURE() << "no failure";
    } catch (const PelmarException& e) {
      EXPECT_EQ(e.code, row.code);
      if (row.code == -Status::VAULT_JOB_DOWNLOAD_FAILURE) {
        EXPECT_EQ(e.args, (std::vector<std::string>{"VAULT-1", "0123456789AB", row.name}));
      }
    }
    EXPECT_EQ(fs::exists(daily), row.fileStays);
  }
  // Nothing was written beside the configuration folder.
  for (const auto& entry : fs::directory_iterator(fs::path(config_.path()).parent_path()))
    EXPECT_EQ(entry.path().filename().string().find("x.wyvc"), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(config_.path()))
    EXPECT_EQ(entry.path().filename().string().find("x.wyvc"), std::string::npos) << entry.path();
}

TEST_F(VaultFrontEnd, AStoredPasswordGoesOnlyToItsOwnVault) {
  VaultPeer peer(Scenario());
  {
    agentdata__VaultSettings stored = settingsFor(peer);
    stored.vaultComputerId = "COMP-1";
    stored.passwordChanged = true;
    stored.password = "stored-secret";
    stored.saveToTaskData();
  }
  auto connection = connected(peer);
  settings_.vaultComputerId = "COMP-1";
  settings_.passwordChanged = false;
  settings_.password = "";
  connection->loadStoredPassword();
  EXPECT_EQ(settings_.password, "stored-secret");

  struct Row {
    const char* what;
    std::function<void(agentdata__VaultSettings&)> change;
  } const rows[] = {
      {"address", [](agentdata__VaultSettings& s) { s.networkAddresses = {"203.0.113.9"}; }},
      {"port", [](agentdata__VaultSettings& s) { s.ports = {2546}; }},
      {"account", [](agentdata__VaultSettings& s) { s.account = "other"; }},
      {"user", [](agentdata__VaultSettings& s) { s.username = "other"; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    agentdata__VaultSettings request = settings_;
    request.password = "";
    row.change(request);
    connection->m_settings = &request;
    EXPECT_EQ(CodeOf([&] { connection->loadStoredPassword(); }), -Status::INVALID_CREDENTIALS);
    EXPECT_EQ(request.password, "");
  }
  connection->m_settings = &settings_;
}

TEST_F(VaultFrontEnd, WithTracingOnThePasswordIsNeverWritten) {
  VaultPeer peer(Scenario());
  vault_test::TraceCapture capture;
  const bool before = csl::TraceCategory::MAIN;
  csl::TraceCategory::MAIN = true;
  script_.featuresResult = 1;
  script_.features = {{"MaxTaskNameLength", "64"}};
  {
    auto connection = connected(peer);
    VTaskData job;
    connection->createJob("Daily", job, "C1");
  }
  csl::TraceCategory::MAIN = before;
  std::string all;
  for (const std::string& line : capture.lines) all += line + "\n";
  EXPECT_NE(all.find("Connecting to vault:"), std::string::npos) << all;
  EXPECT_NE(all.find("conInfo.username[operator]"), std::string::npos) << all;
  EXPECT_NE(all.find("Vault feature [MaxTaskNameLength] = [64]"), std::string::npos) << all;
  EXPECT_EQ(all.find(kPassword), std::string::npos);
  for (const std::string& text : logger_.texts) EXPECT_EQ(text.find(kPassword), std::string::npos);
}

// "pelmar.cfg" as the agent writes it, in the folder; its text.
std::string SaveConfiguration(const std::string& folder, int mode, const std::string& agentId) {
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  vorm::AgentInfo info(folder);
  agentdata__PelmarConfiguration config(&proxy, &info);
  config.agentId = agentId;
  config.management.modeCode = mode;
  std::string signature;
  config.save(signature, true, "");
  return ReadFile(folder + "pelmar.cfg");
}

std::string GlobalText(const std::map<int, std::string>& values) {
  VTaskData data;
  for (const auto& [key, value] : values) data.SetValue(key, value);
  std::string text;
  data.Serialize(text, 0);
  return text;
}

bool OpenInThisProcess(const std::string& name) {
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(fd.path(), error);
    if (!error && target.filename() == name) return true;
  }
  return false;
}

class Reregistration : public VaultFrontEnd {
 protected:
  void SetUp() override {
    VaultFrontEnd::SetUp();
    record_.m_compIdString = "OLD-COMP";
    record_.m_hostName = "oldhost";
    record_.m_customerLocationId = 7;
    script_.tasks["OLD-COMP"] = {{"77", "VAULT-1", "OLD-COMP", "Daily"},
                                 {"78", "VAULT-1", "OLD-COMP", "../x"}};
    script_.files["OLD-COMP|77|Daily.wyvc"] = JobText("Server0:");
    script_.files["OLD-COMP|78|../x.wyvc"] = JobText("Server0:");
    script_.files["OLD-COMP||Schedule.cfg"] = "schedule from the vault\r\n";
    script_.files["OLD-COMP||Global.wyvc"] = GlobalText({{607, "mail-secret"}});
    script_.chunk = 64;
  }
  std::string vaultConfiguration(int mode, const std::string& agentId) {
    vault_test::TempFolder scratch;
    return SaveConfiguration(scratch.path() + "/", mode, agentId);
  }
  VaultComputerRecord record_;
};

TEST_F(Reregistration, TakesOverTheComputersFilesKeepingTheLocalIdentity) {
  VaultPeer peer(Scenario());
  SaveConfiguration(folder(), 1, "agent-local");
  script_.files["OLD-COMP||pelmar.cfg"] = vaultConfiguration(1, "agent-vault");
  writeSlot(1, "COMP-1", true);
  auto connection = connected(peer);
  connection->reregisterComputer(record_);

  vorm::AgentConfigurationContext context(folder());
  EXPECT_EQ(context.loadConfiguration("")->agentId, "agent-local");
  EXPECT_FALSE(fs::exists(path("pelmar.tmp")));
  EXPECT_TRUE(fs::exists(path("Daily.wyvc")));
  EXPECT_EQ(ReadFile(path("Schedule.cfg")), "schedule from the vault\r\n");
  EXPECT_EQ(slotValue(607), "") << "the notification password is not taken over";
  // The old registration was checked and renewed.
  EXPECT_NE(std::find(script_.calls.begin(), script_.calls.end(), "validateComputer OLD-COMP"),
            script_.calls.end());
  EXPECT_NE(std::find(script_.calls.begin(), script_.calls.end(), "updateComputerRegistration"),
            script_.calls.end());
  EXPECT_NE(std::find(script_.calls.begin(), script_.calls.end(), "validateTask Daily"),
            script_.calls.end());
  // The task named "../x" was skipped: nothing outside the folder.
  EXPECT_FALSE(fs::exists(fs::path(config_.path()).parent_path() / "x.wyvc"));
  for (const auto& entry : fs::recursive_directory_iterator(config_.path()))
    EXPECT_EQ(entry.path().filename().string().find("x.wyvc"), std::string::npos);
  const std::string log = ReadFile(path("register.log"));
  EXPECT_NE(log.find("../x"), std::string::npos) << log;
  EXPECT_EQ(log.find("mail-secret"), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_FALSE(OpenInThisProcess("register.log"));
}

TEST_F(Reregistration, AnotherManagementModeChangesNothing) {
  VaultPeer peer(Scenario());
  const std::string before = SaveConfiguration(folder(), 1, "agent-local");
  script_.files["OLD-COMP||pelmar.cfg"] = vaultConfiguration(0, "agent-vault");
  auto connection = connected(peer);
  try {
    connection->reregisterComputer(record_);
    ADD_FAILURE() << "no failure";
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, -Status::CANNOT_REREGISTER_AS_DIFFERENT_AGENT_TYPE);
    EXPECT_EQ(e.args, (std::vector<std::string>{"NORMAL", "READONLY"}));
  }
  EXPECT_EQ(ReadFile(path("pelmar.cfg")), before);
  EXPECT_FALSE(fs::exists(path("pelmar.tmp")));
  EXPECT_FALSE(fs::exists(path("Daily.wyvc")));
  EXPECT_TRUE(fs::exists(path("register.log")));
  EXPECT_FALSE(OpenInThisProcess("register.log"));
}

TEST_F(Reregistration, DownloadsThatBreakOffKeepTheOldFiles) {
  VaultPeer peer(Scenario());
  const std::string configuration = SaveConfiguration(folder(), 1, "agent-local");
  script_.files["OLD-COMP||pelmar.cfg"] = vaultConfiguration(1, "agent-vault");
  writeSlot(1, "COMP-1", true);
  const std::string global = ReadFile(info_->getGlobalConfigPath());
  WriteFile(path("Schedule.cfg"), "local schedule\r\n");
  script_.chunk = 4;
  script_.failAtCall = 2;
  auto connection = connected(peer);
  connection->reregisterComputer(record_);
  EXPECT_EQ(ReadFile(path("pelmar.cfg")), configuration);
  EXPECT_EQ(ReadFile(info_->getGlobalConfigPath()), global);
  EXPECT_EQ(ReadFile(path("Schedule.cfg")), "local schedule\r\n");
  for (const auto& entry : fs::directory_iterator(config_.path()))
    EXPECT_NE(entry.path().extension(), ".arriving") << entry.path();
}

TEST_F(Reregistration, WithoutALocalFileTheVaultIsEnteredIntoAFreeSlot) {
  VaultPeer peer(Scenario());
  SaveConfiguration(folder(), 1, "agent-local");
  script_.files.erase("OLD-COMP||Global.wyvc");
  auto connection = connected(peer);
  info_->getAgentType();  // read once per process, before the file goes
  fs::remove(info_->getGlobalConfigPath());
  settings_.networkAddresses = {"127.0.0.1", "127.0.0.2"};
  settings_.ports = {807, 2546};
  connection->reregisterComputer(record_);
  EXPECT_EQ(slotValue(vault_slot_keys::kComputerId), "OLD-COMP");
  EXPECT_EQ(slotValue(vault_slot_keys::kVaultId), "VAULT-1");
  EXPECT_EQ(slotValue(vault_slot_keys::kNetAddress), "127.0.0.1;127.0.0.2");
  EXPECT_EQ(slotValue(vault_slot_keys::kServiceNumber), "807,2546");
  EXPECT_EQ(slotValue(vault_slot_keys::kName), "127.0.0.1");
  EXPECT_EQ(slotValue(vault_slot_keys::kComputerName), "oldhost");
  EXPECT_EQ(ReadFile(info_->getGlobalConfigPath()).find(kPassword), std::string::npos)
      << "the password is stored enciphered";
}

// The task's synch set before a re-registration: a local entry and two
// vault entries, each with its catalog.
void WriteTaskSynchSet(const std::string& work) {
  fs::create_directories(work + "Daily");
  VSynchSet set;
  ASSERT_EQ(set.Open(work, "Daily", true), 1);
  for (const auto& [number, flags] : {std::pair{3u, 4u}, {4u, 4u}, {5u, 2u}}) {
    VSynchEntry entry;
    entry.m_synchnum = number;
    entry.m_entryFlags = flags;
    ASSERT_TRUE(set.AddEntry(entry));
    WriteFile(makeCatalogFilePath(work, "Daily", number), "catalog");
  }
  ASSERT_EQ(set.Close(true), 1);
}

TEST_F(Reregistration, ResynchronisingATaskAsksTheVaultForTheTasksOwnSafesets) {
  // Listed only under the task's vault path: a listing of any other path
  // is empty.
  VaultPeer peer(Scenario(R"("listings": {"catalogs": {"127.0.0.1\"acct operator Daily\"::": [)"
                          R"({"synchnum": 3, "entryFlags": 4}, {"synchnum": 4, "entryFlags": 4},)"
                          R"( {"synchnum": 6, "entryFlags": 4}]}})"));
  WriteTaskSynchSet(folder());
  auto connection = connected(peer);
  EXPECT_EQ(connection->resynchTask(folder(), "oldhost", "Daily"), 1);

  const std::vector<std::string> listings = CallsOf(peer, SSCATALOGS);
  ASSERT_FALSE(listings.empty());
  EXPECT_NE(listings[0].find(R"(acct operator Daily\"::)"), std::string::npos) << listings[0];
  VSynchSet set;
  ASSERT_EQ(set.Open(folder(), "Daily", false), 1);
  set.Close(false);
  std::map<uint32_t, uint32_t> flagsOf;
  for (int i = 0; i < set.NumEntries(); ++i)
    if (set[i].m_bActive) flagsOf[set[i].m_synchnum] = set[i].m_entryFlags;
  EXPECT_EQ(flagsOf, (std::map<uint32_t, uint32_t>{{3, 4}, {4, 4}, {5, 2}, {6, 4}}));
  for (const uint32_t number : {3u, 4u, 5u})
    EXPECT_TRUE(fs::exists(makeCatalogFilePath(folder(), "Daily", number))) << number;
}

TEST_F(VaultFrontEnd, ConnectEndsOnTheVaultTheRedirectionMakesTheTarget) {
  VaultPeer alternate(Scenario(R"("features": {"AlternatrIvavuList": "1"},
                                  "registration": {"backupStatus": 1})"),
                      "127.0.0.2");
  VaultPeer peer(Scenario(R"("features": {"AlternatrIvavuList": "1"},
                             "registration": {"backupStatus": 0, "alternateVaults": [["127.0.0.2", )" +
                          std::to_string(alternate.vaultPort()) + "]]}"));
  subsystem_.scripted = false;
  agentdata__VaultSettings& settings = settingsFor(peer);
  vault_test::trustPeerCertificates({&peer, &alternate}, registry_.path() + "/vault-cas.pem");
  VaultConnection connection(info_.get(), subsystem_);
  connection.m_settings = &settings;
  connection.connect();
  ASSERT_NE(connection.m_session, nullptr);
  EXPECT_EQ(connection.m_session->host, "127.0.0.2");
  // The preferred vault's alternates are cached beside the settings.
  EXPECT_EQ(ReadFile(path("VAULT-1.ALT")),
            "127.0.0.2," + std::to_string(alternate.vaultPort()) + "\r\n");

  // With no vault reachable, the connection fails with the front end's code.
  VaultConnection lost(info_.get(), subsystem_);
  agentdata__VaultSettings unreachable = settings;
  unreachable.ports = {1};
  lost.m_settings = &unreachable;
  std::filesystem::remove(path("VAULT-1.ALT"));
  EXPECT_EQ(CodeOf([&] { lost.connect(); }), -800);
}

}  // namespace
