#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/cipher_settings.h"
#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/testing/scoped_hooks.h"
#include "disk/device_client.h"
#include "formats/synch_set.h"
#include "patterns/testing/manual_time.h"
#include "platform/registry.h"
#include "vault/lvr/lvr_files.h"
#include "vault/lvr/lvr_processor.h"
#include "vault/lvr/lvr_vault.h"
#include "vault/lvr/tests/lvr_session_fixture.h"
#include "vault/session/ss_procedures.h"
#include "vault/testing/vault_peer.h"

// Named: the folder's tests are compiled as one unit.
namespace lvr_redirection_test {

namespace fs = std::filesystem;
using vault_test::VaultPeer;

std::string g_clientData;

int resolveClientData(const std::string& name, std::string& value, const std::string& fallback) {
  value = name == "ClientDataDir" ? g_clientData : fallback;
  return 1;
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A peer's scenario: the test account, its vault id, features, registration
// answers.
std::string vaultScenario(const std::string& vaultId, const std::string& features,
                          const std::string& registration, const std::string& more = "") {
  return lvr_test::scenario(R"("vaultId": ")" + vaultId + R"(", "features": {)" + features +
                            R"(}, "registration": {)" + registration + "}" +
                            (more.empty() ? "" : ", " + more));
}

constexpr const char* kRedirects = R"("AlternatrIvavuList": "1")";

// "[[address, port], ...]" of the peers.
std::string alternatesOf(const std::vector<const VaultPeer*>& peers) {
  std::string out = "[";
  for (const VaultPeer* peer : peers)
    out += (out.size() > 1 ? ", " : "") + std::string("[\"") + peer->bindAddress() + "\", " +
           std::to_string(peer->vaultPort()) + "]";
  return out + "]";
}

// Names and modification times of a folder's files.
std::map<std::string, fs::file_time_type> filesOf(const std::string& folder) {
  std::map<std::string, fs::file_time_type> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    out[entry.path().string()] = entry.last_write_time();
  return out;
}

class RedirectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
    g_clientData = clientData_.path();
    timings_.clock = &clock_;
    disk::InstallDeviceClient();
  }
  void TearDown() override {
    disk::UninstallDeviceClient();
    if (request_.session != nullptr) ss_disconnect(request_.session, nullptr);
    request_.session = nullptr;
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  // The request of the task "Daily" for the preferred peer, over TLS that
  // trusts the given peers' certificates.
  void prepare(const VaultPeer& preferred, const std::vector<const VaultPeer*>& trusted) {
    vault_test::trustPeerCertificates(trusted, registry_.path() + "/vault-cas.pem");
    request_.coninf = vault_test::peerSessionParams(preferred, lvr_test::kPassword);
    request_.coninf.forceTls = true;
    request_.coninf.retryPeriod = 1800;
    request_.coninf.retryDelay = 10;
    std::strcpy(request_.coninf.taskIdString, "T0000001");
    std::strcpy(request_.coninf.computerId, "C0000001");
    std::strcpy(request_.coninf.taskVaultIdString, "V1");
    request_.setJobName("Daily");
    request_.workdir = work_.path() + "/";
  }
  LVRVault preferredVault(int32_t type) {
    LVRVault vault(request_.coninf.server, &request_);
    vault.lvrProcType = type;
    vault.timings = timings_;
    return vault;
  }
  LVRProcessor processor(int32_t type) {
    LVRProcessor p;
    p.lvrProcType = type;
    p.request = &request_;
    p.timings = timings_;
    return p;
  }
  bool logged(int number) const {
    return (" " + csl::testing::LoggedNumbers(logger_)).find(" " + std::to_string(number) + " ") !=
           std::string::npos;
  }
  // The logged lines, for failure reports.
  std::string loggedText() const {
    std::string out;
    for (const std::string& text : logger_.texts) out += text + "\n";
    return out;
  }

  vault_test::TempFolder registry_;
  vault_test::TempFolder work_;
  vault_test::TempFolder clientData_;
  csl::testing::ScopedClientDirectoryResolver resolver_{resolveClientData};
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  vault_test::ScopedMaxMessageSize limit_;
  patterns::testing::ManualTime clock_;
  VaultTimings timings_;
  synchreq request_;
};

TEST_F(RedirectionTest, TheFirstConnectionIsOneQuickAttemptThenTheSessionRetriesByTheTask) {
  VaultPeer peer(vaultScenario("V1", "", ""));
  prepare(peer, {&peer});
  request_.coninf.clientTimeout = 45;
  request_.coninf.value1[0] = request_.coninf.value1[1] = 3;
  LVRVault vault = preferredVault(LVR_FINDTARGET);
  ASSERT_TRUE(vault.connect()) << loggedText();
  ASSERT_NE(request_.session, nullptr);
  // The session was set up with the quick parameters...
  EXPECT_EQ(request_.session->params.retryPeriod, 0);
  EXPECT_EQ(request_.session->params.retryDelay, 0);
  EXPECT_EQ(request_.session->params.clientTimeout, 0);
  EXPECT_EQ(request_.session->params.value1[0], 0);
  // ...and reconnects 1800 / max(10, 30) times, 10 s apart.
  EXPECT_EQ(request_.session->mgr.maxReconnectAttempts, 60);
  EXPECT_EQ(request_.session->mgr.reconnectWaitMs, 10000);
  // The request keeps its own values.
  EXPECT_EQ(request_.coninf.retryPeriod, 1800);
  EXPECT_EQ(request_.coninf.retryDelay, 10);
  EXPECT_EQ(request_.coninf.clientTimeout, 45);
  EXPECT_EQ(request_.coninf.value1[1], 3);
  EXPECT_EQ(vault.connectResult, kLvrConnectSucceeded);
  EXPECT_EQ(vault.conCount, 1);
  EXPECT_EQ(vault.vaultId, "V1");
  EXPECT_EQ(vault.vaultAddress, peer.vaultAddress());

  // A second connection on the same address keeps the session.
  SsSession* const session = request_.session;
  ASSERT_TRUE(vault.connect());
  EXPECT_EQ(request_.session, session);
  EXPECT_EQ(lvr_test::callsOf(peer, 23).size(), 0u);  // never released
}

TEST_F(RedirectionTest, LaterConnectionsAttemptByTheRetrySettingsOnTheClockWithoutRealWaiting) {
  VaultPeer peer(vaultScenario("V1", "", ""));
  prepare(peer, {&peer});
  const std::string refused = "127.0.0.1:1";
  std::strcpy(request_.coninf.server, refused.c_str());
  request_.coninf.retryPeriod = 60;
  LVRVault vault = preferredVault(LVR_FINDTARGET);
  vault.conCount = 1;
  vault.connectResult = kLvrConnectFailed;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(vault.connect());
  EXPECT_EQ(vault.connectResult, kLvrConnectFailed);
  EXPECT_EQ(vault.conCount, 2);
  EXPECT_FALSE(vault.connected);
  EXPECT_EQ(request_.session, nullptr);
  // The attempt retried for its whole period, on the test's clock.
  EXPECT_GE(clock_.Elapsed(), std::chrono::seconds(60));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(RedirectionTest, AnUntrustedCertificateIsNotRetriedAndNamesTheCaSetting) {
  // One connection, whatever the retry settings: the same certificate would
  // fail again.
  struct Row {
    int32_t period;
    int32_t delay;
    size_t connections;
  } const rows[] = {{0, 0, 1}, {1800, 10, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.period);
    logger_.texts.clear();
    logger_.severities.clear();
    VaultPeer peer(vaultScenario("V1", kRedirects, ""));
    prepare(peer, {});
    request_.coninf.retryPeriod = row.period;
    request_.coninf.retryDelay = row.delay;
    LVRProcessor p = processor(LVR_FINDTARGET);
    EXPECT_FALSE(p.process());
    EXPECT_EQ(request_.session, nullptr);
    size_t connections = 0;
    size_t named = 0;
    for (const std::string& text : logger_.texts) {
      connections += text.find("ID=\"4746\"") != std::string::npos;
      named += text.find("ID=\"4750\"") != std::string::npos &&
               text.find("VaultTlsCaFile") != std::string::npos;
    }
    EXPECT_EQ(connections, row.connections) << loggedText();
    EXPECT_EQ(named, row.connections) << loggedText();
  }
}

TEST_F(RedirectionTest, RejectionsBlockLaterConnectionsAndLongPasswordsThrow) {
  VaultPeer peer(vaultScenario("V1", "", ""));
  prepare(peer, {&peer});
  LVRVault vault = preferredVault(LVR_FINDTARGET);
  vault.conCount = 1;
  vault.connectResult = kLvrConnectRejected;
  EXPECT_FALSE(vault.connect());
  EXPECT_EQ(vault.conCount, 2);
  EXPECT_TRUE(peer.calls().empty());

  LVRVault longer = preferredVault(LVR_FINDTARGET);
  longer.password = std::string(103, 'p');
  EXPECT_THROW(longer.connect(), VI18NError);
  // 102 characters still fit the field (the peer refuses the login).
  LVRVault longest = preferredVault(LVR_FINDTARGET);
  longest.password = std::string(102, 'p');
  EXPECT_NO_THROW(EXPECT_FALSE(longest.connect()));
  EXPECT_EQ(longest.conCount, 1);
  EXPECT_NE(longest.connectResult, kLvrConnectSucceeded);

  // An address that does not fit the node name is refused, not cut.
  const size_t callsBefore = peer.calls().size();
  LVRVault wide = preferredVault(LVR_FINDTARGET);
  wide.vaultAddress = std::string(128, 'v');
  EXPECT_FALSE(wide.connect());
  EXPECT_EQ(wide.connectResult, kLvrConnectFailed);
  EXPECT_TRUE(logged(msg::kLvrTextTooLong)) << loggedText();
  EXPECT_EQ(peer.calls().size(), callsBefore);
}

TEST_F(RedirectionTest, PortsOfTheRequestOutsideTheRangeBecome2546) {
  for (int32_t first : {0, -1, 65536}) {
    synchreq request;
    request.coninf.serviceNumbers[0] = first;
    request.coninf.serviceNumberCount = 1;
    EXPECT_EQ(LVRVault("vault", &request).port, 2546) << first;
  }
  synchreq request;
  request.coninf.serviceNumbers[0] = 9000;
  request.coninf.serviceNumberCount = 1;
  EXPECT_EQ(LVRVault("vault", &request).port, 9000);
}

TEST_F(RedirectionTest, ABoundNodeMovesTheSessionAndIsRemembered) {
  VaultPeer node(vaultScenario("V1", "", ""), "127.0.0.2");
  VaultPeer peer(vaultScenario("V1", R"("SupportTaskIpBinding": "1")",
                               R"("boundAddresses": {"*": ")" + node.vaultAddress() + "\"}"));
  prepare(peer, {&peer, &node});
  // Job registration made the task's folder.
  fs::create_directories(clientData_.path() + "/Daily");
  LVRVault vault = preferredVault(LVR_FINDTARGET);
  ASSERT_TRUE(vault.connect()) << loggedText();
  ASSERT_NE(request_.session, nullptr);
  EXPECT_EQ(request_.session->host, "127.0.0.2");
  EXPECT_EQ(vault.vaultAddress, node.vaultAddress());
  EXPECT_TRUE(logged(msg::kLvrMovingToBoundNode)) << loggedText();
  EXPECT_EQ(bytesOf(clientData_.path() + "/Daily/Daily.binding"),
            peer.vaultAddress() + "|" + node.vaultAddress() + "\r\n");
  EXPECT_EQ(lvr_test::callsOf(node, 42010).size(), 0u);

  // The next connection tries the bound node first.
  std::strcpy(request_.coninf.server, peer.vaultAddress().c_str());
  LVRVault again = preferredVault(LVR_FINDTARGET);
  again.buildAddressList();
  EXPECT_EQ(std::string(request_.coninf.server), node.vaultAddress() + ";" + peer.vaultAddress());
}

TEST_F(RedirectionTest, TheSameNodeStaysAndAnUnreachableNodeEndsInRoundTwo) {
  // The vault names the node the session already answers on ("127.0.0.3"
  // with the port from the port list).
  VaultPeer same(vaultScenario("V1", R"("SupportTaskIpBinding": "1")",
                               R"("boundAddresses": {"*": "127.0.0.3"})"),
                 "127.0.0.3");
  prepare(same, {&same});
  std::strcpy(request_.coninf.server, "127.0.0.3");
  request_.coninf.serviceNumbers[0] = same.vaultPort();
  request_.coninf.serviceNumberCount = 1;
  LVRVault vault = preferredVault(LVR_FINDTARGET);
  ASSERT_TRUE(vault.connect()) << loggedText();
  EXPECT_EQ(lvr_test::callsOf(same, 42010).size(), 1u);
  EXPECT_FALSE(logged(msg::kLvrMovingToBoundNode)) << loggedText();
  EXPECT_FALSE(fs::exists(clientData_.path() + "/Daily/Daily.binding"));
  ss_disconnect(request_.session, nullptr);
  request_.session = nullptr;

  VaultPeer lost(vaultScenario("V1", R"("SupportTaskIpBinding": "1")",
                               R"("boundAddresses": {"*": "127.0.0.1:1"})"));
  prepare(lost, {&lost});
  LVRVault failing = preferredVault(LVR_FINDTARGET);
  EXPECT_FALSE(failing.connect());
  EXPECT_EQ(request_.session, nullptr);
  // Asked twice: the same unreachable answer ends the second round.
  EXPECT_EQ(lvr_test::callsOf(lost, 42010).size(), 2u);
  EXPECT_FALSE(fs::exists(clientData_.path() + "/Daily/Daily.binding"));
}

TEST_F(RedirectionTest, FallbackAddressesAreCheckedStoredAndTriedAfterTheNode) {
  VaultPeer spare(vaultScenario("V1", "", ""), "127.0.0.3");
  const std::string tooLong = "h" + std::string(127, 'x');
  VaultPeer peer(vaultScenario("V1", R"("SupportFallbackIpList": "1")",
                               R"("fallbackAddresses": [")" + spare.vaultAddress() +
                                   R"(", "bad|name", "a,b", ")" + tooLong + "\"]"));
  prepare(peer, {&peer, &spare});
  LVRVault vault = preferredVault(LVR_FINDTARGET);
  ASSERT_TRUE(vault.connect()) << loggedText();
  // Only the usable address is stored, under the address that answered.
  EXPECT_EQ(bytesOf(clientData_.path() + "/FallbackAddresses.config"),
            peer.vaultAddress() + "|" + spare.vaultAddress() + "\r\n");
  EXPECT_TRUE(logged(msg::kLvrAddressRefused)) << loggedText();
  // The login left the request's password enciphered; the record puts the
  // clear one back.
  vault.disconnect(false);
  EXPECT_EQ(request_.session, nullptr);
  EXPECT_STREQ(request_.coninf.password, lvr_test::kPassword);

  // The vault's own address is refused now: the stored fallback answers.
  {
    ovccl::ListMap entries;
    entries["127.0.0.1:1"] = {spare.vaultAddress()};
    ovccl::writeListFile(entries, clientData_.path() + "/FallbackAddresses.config");
  }
  std::strcpy(request_.coninf.server, "127.0.0.1:1");
  LVRVault moved = preferredVault(LVR_FINDTARGET);
  ASSERT_TRUE(moved.connect()) << loggedText();
  EXPECT_EQ(moved.vaultAddress, spare.vaultAddress());
  EXPECT_EQ(request_.session->host, "127.0.0.3");
}

TEST_F(RedirectionTest, AnEmptyFallbackListAddsNoAddressNextTime) {
  VaultPeer peer(
      vaultScenario("V1", R"("SupportFallbackIpList": "1")", R"("fallbackAddresses": [])"));
  prepare(peer, {&peer});
  {
    ovccl::ListMap entries;
    entries[peer.vaultAddress()] = {"10.9.9.9"};
    ovccl::writeListFile(entries, clientData_.path() + "/FallbackAddresses.config");
  }
  LVRVault vault = preferredVault(LVR_FINDTARGET);
  ASSERT_TRUE(vault.connect()) << loggedText();
  std::strcpy(request_.coninf.server, peer.vaultAddress().c_str());
  vault.buildAddressList();
  EXPECT_EQ(std::string(request_.coninf.server), peer.vaultAddress());
}

TEST_F(RedirectionTest, ARedirectedPeerWhoseCertificateNamesAnotherAddressIsNotTrusted) {
  VaultPeer impostor(vaultScenario("V1", "", "", R"("certificateAddress": "127.0.0.9")"),
                     "127.0.0.2");
  VaultPeer peer(vaultScenario("V1", R"("SupportTaskIpBinding": "1")",
                               R"("boundAddresses": {"*": ")" + impostor.vaultAddress() + "\"}"));
  prepare(peer, {&peer, &impostor});
  LVRVault vault = preferredVault(LVR_FINDTARGET);
  EXPECT_FALSE(vault.connect());
  EXPECT_EQ(request_.session, nullptr);
  // No call reached the impostor.
  EXPECT_TRUE(impostor.calls().empty());
  EXPECT_FALSE(fs::exists(clientData_.path() + "/Daily/Daily.binding"));
}

TEST_F(RedirectionTest, FindTargetTakesTheLaterOfTwoAllowingAlternatesAndTouchesNoSynchFile) {
  const std::string allows = R"("backupStatus": 1)";
  VaultPeer second(vaultScenario("V2", kRedirects, allows), "127.0.0.2");
  VaultPeer third(vaultScenario("V3", kRedirects, allows), "127.0.0.3");
  VaultPeer peer(
      vaultScenario("V1", kRedirects,
                    R"("backupStatus": 1, "alternateVaults": )" + alternatesOf({&second, &third})));
  prepare(peer, {&peer, &second, &third});
  fs::create_directories(work_.path() + "/Daily");
  for (const char* name :
       {"/Daily/SYNCH.DAT", "/Daily/SYNCH.MIR", "/Daily/V2.SYN", "/Daily/V2.MIR"})
    std::ofstream(work_.path() + name) << name;
  const auto before = filesOf(work_.path() + "/Daily");

  LVRProcessor p = processor(LVR_FINDTARGET);
  ASSERT_TRUE(p.process()) << loggedText();
  EXPECT_EQ(p.targetVault.vaultAddress, third.bindAddress());
  EXPECT_EQ(p.targetVault.port, third.vaultPort());
  EXPECT_FALSE(p.targetVault.forcedTarget);
  ASSERT_NE(request_.session, nullptr);
  EXPECT_EQ(request_.session->host, "127.0.0.3");
  EXPECT_TRUE(logged(msg::kLvrTargetVault)) << loggedText();
  EXPECT_EQ(filesOf(work_.path() + "/Daily"), before);
  // The alternate list was cached in the work directory.
  EXPECT_EQ(bytesOf(work_.path() + "/V1.ALT"), "127.0.0.2," + std::to_string(second.vaultPort()) +
                                                   "\r\n127.0.0.3," +
                                                   std::to_string(third.vaultPort()) + "\r\n");
  // The quiet-failure bit exists only while the processor runs.
  EXPECT_EQ(request_.coninf.flags & kConnInfoQuietConnectFailure, 0u);
}

TEST_F(RedirectionTest, ABackupNeverFallsBackButFindTargetForcesThePreferredVault) {
  VaultPeer peer(vaultScenario("V1", kRedirects, R"("backupStatus": 0)"));
  prepare(peer, {&peer});
  LVRProcessor backup = processor(LVR_BACKUP);
  EXPECT_FALSE(backup.process());
  EXPECT_TRUE(logged(msg::kLvrNoTargetVault)) << loggedText();
  if (request_.session != nullptr) ss_disconnect(request_.session, nullptr);
  request_.session = nullptr;

  LVRProcessor find = processor(LVR_FINDTARGET);
  ASSERT_TRUE(find.process()) << loggedText();
  EXPECT_EQ(find.targetVault.vaultAddress, peer.vaultAddress());
  EXPECT_TRUE(find.targetVault.forcedTarget);
  EXPECT_NE(request_.session, nullptr);
}

TEST_F(RedirectionTest, AFailedFirstPassRunsOneMoreWhileTheVaultWasTriedOnce) {
  VaultPeer peer(vaultScenario("V1", "", ""));
  prepare(peer, {&peer});
  std::strcpy(request_.coninf.server, "127.0.0.1:1");
  request_.coninf.retryPeriod = 60;
  LVRProcessor p = processor(LVR_FINDTARGET);
  EXPECT_FALSE(p.process());
  // Two passes: the second connection attempt was the last.
  EXPECT_EQ(p.currentVault.conCount, 2);
  EXPECT_EQ(p.currentVault.connectResult, kLvrConnectFailed);
  EXPECT_TRUE(logged(msg::kLvrPreferredVaultUnreachable)) << loggedText();
  EXPECT_TRUE(logged(msg::kLvrNoTargetVault)) << loggedText();
  EXPECT_EQ(request_.session, nullptr);
}

TEST_F(RedirectionTest, ALocalSessionEndsTheProcessingAtOnce) {
  request_.setJobName("Daily");
  request_.workdir = work_.path() + "/";
  LVRProcessor p = processor(LVR_JOBDOWNLOAD);
  ASSERT_TRUE(p.process()) << loggedText();
  ASSERT_NE(request_.session, nullptr);
  EXPECT_EQ(request_.session->kind, kSsLocalSession);
  EXPECT_TRUE(p.targetVault.vaultAddress.empty());
  EXPECT_FALSE(fs::exists(work_.path() + "/Daily/SYNCH.DAT"));
}

std::string safesetsFrom(int first, int count) {
  std::string out = "[";
  for (int i = first; i < first + count; ++i)
    out += (i > first ? ", " : "") + std::string(R"({"synchnum": )") + std::to_string(i) +
           R"(, "entryFlags": 66052})";
  return out + "]";
}

TEST_F(RedirectionTest, AJobDownloadMergesEveryVaultIntoTheSynchFileAndRemovesTheVaultFiles) {
  const auto listing = [](int first) {
    return R"("listings": {"catalogs": {"*": )" + safesetsFrom(first, 2) + "}}";
  };
  VaultPeer second(vaultScenario("V2", kRedirects, R"("backupStatus": 1)", listing(20)),
                   "127.0.0.2");
  VaultPeer third(vaultScenario("V3", kRedirects, R"("backupStatus": 1)", listing(30)),
                  "127.0.0.3");
  VaultPeer peer(vaultScenario(
      "V1", kRedirects,
      R"("backupStatus": 1, "alternateVaults": )" + alternatesOf({&second, &third}), listing(10)));
  prepare(peer, {&peer, &second, &third});
  // What validation reads: the task's destination and the computer's alias.
  const std::string header = "BuildVersion = 8.60.8791\r\nWyvCVersion = 860\r\nType = 1\r\n";
  std::ofstream(work_.path() + "/Daily.wyvc", std::ios::binary)
      << header << "Backup {\r\n  Destination = Server3\r\n}\r\n";
  std::ofstream(work_.path() + "/Global.wyvc", std::ios::binary)
      << header << "Server3 {\r\n  Computername = alias-three\r\n}\r\n";
  std::strcpy(request_.coninf.taskName, "Daily");
  std::strcpy(request_.coninf.vaultTaskName, "Daily");
  std::strcpy(request_.coninf.computerName, "alias-three");
  std::strcpy(request_.coninf.taskComputerIdString, "C0000001");
  fs::create_directories(work_.path() + "/Daily");
  {
    VSynchSet set;
    ASSERT_EQ(set.Open(request_.workdir, "Daily", true), 1);
    VSynchEntry local;
    local.m_synchnum = 5;
    local.m_entryFlags = 2;
    ASSERT_TRUE(set.AddEntry(local));
    ASSERT_EQ(set.Close(true), 1);
  }

  LVRProcessor p = processor(LVR_JOBDOWNLOAD);
  ASSERT_TRUE(p.process()) << loggedText();
  EXPECT_EQ(p.targetVault.vaultAddress, "127.0.0.3");
  EXPECT_TRUE(logged(msg::kLvrTargetVault)) << loggedText();
  // Each vault was resynchronised over its own session...
  for (const VaultPeer* vault : {&peer, &second, &third})
    EXPECT_EQ(lvr_test::callsOf(*vault, 15).empty(), false);
  // ...its safesets merged into the task's synch file...
  VSynchSet merged;
  ASSERT_EQ(merged.Open(request_.workdir, "Daily", false), 1);
  merged.Close(false);
  for (uint32_t number : {10u, 11u, 20u, 21u, 30u, 31u})
    EXPECT_NE(merged.FindEntry(number), -1) << number;
  // ...and the vault files removed again.
  for (const auto& entry : fs::directory_iterator(work_.path() + "/Daily"))
    EXPECT_NE(entry.path().extension(), ".SYN") << entry.path();
  // The job download leaves no session behind.
  EXPECT_EQ(request_.session, nullptr);
}

TEST_F(RedirectionTest, RestoreLookupsFindVaultsByAnyOfTheirNames) {
  LVRProcessor p = processor(LVR_RESTORE);
  // Nothing processed yet: no vault is known.
  EXPECT_TRUE(p.getVaultByAddr("vault-a").vaultAddress.empty());

  p.currentVault = LVRVault("vault-a; Vault-B", &request_);
  p.currentVault.vaultId = "V1";
  LVRVault alternate(p.currentVault);
  alternate.vaultAddress = "vault-c";
  alternate.vaultId = "V3";
  p.currentVault.altVaults = {alternate};
  p.currentVault.altVaultSet = {{"vault-c", 2546}};
  EXPECT_EQ(p.getVaultByAddr("VAULT-B").vaultId, "V1");
  EXPECT_EQ(p.getVaultByAddr("Vault-C").vaultId, "V3");
  EXPECT_TRUE(p.getVaultByAddr("vault").vaultAddress.empty());

  // A restore source without a safeset number needs no lookup.
  restorereq restore;
  for (const char* source : {"", "Server1:notanumber"}) {
    restore.restoreSource = source;
    p.request = &restore;
    EXPECT_TRUE(p.getRstSourcrIvavu()) << source;
  }
}

TEST(LvrVaultPermission, TaskLevelStatusOverridesTheComputerLevelOne) {
  const struct {
    bool taskLevel, blocked, lvrStatus, forced, preferred, redirects;
    bool allowed, answer;
  } rows[] = {
      // Task-level redirection ignores the computer status and a forced target.
      {true, true, true, true, false, true, false, false},
      {true, false, false, false, false, true, true, true},
      // Otherwise the computer status or a forced target allows the task.
      {false, false, true, false, false, true, true, true},
      {false, false, false, true, false, true, true, true},
      {false, false, false, false, false, true, false, false},
      // A preferred vault without redirection takes the task anyway.
      {false, false, false, false, true, false, false, true},
      {false, false, false, false, false, false, false, false},
  };
  for (const auto& row : rows) {
    LVRVault vault;
    vault.bypassSatelliteSupported_ = row.taskLevel;
    vault.taskBackupBlocked = row.blocked;
    vault.lvrStatus = row.lvrStatus;
    vault.forcedTarget = row.forced;
    vault.preferred = row.preferred;
    vault.lvrSupported = row.redirects;
    vault.lvrToken = "token";
    std::string token;
    EXPECT_EQ(vault.isTaskAllowed(), row.allowed);
    EXPECT_EQ(vault.getLVRStatus(token), row.answer);
    EXPECT_EQ(token, "token");
  }
}

TEST_F(RedirectionTest, ABoundNodeIsCheckedBeforeItIsLoggedAndIPv6NodesAreTried) {
  struct Row {
    const char* node;
    bool refused;
  } const rows[] = {
      // In JSON: the vault sends a real line break.
      {"w\\r\\n127.0.0.9", true},
      {"[::1]:2546", false},
      {"::1", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    logger_.texts.clear();
    logger_.severities.clear();
    VaultPeer peer(vaultScenario("V1", R"("SupportTaskIpBinding": "1")",
                                 R"("boundAddresses": {"*": ")" + std::string(row.node) + "\"}"));
    prepare(peer, {&peer});
    LVRVault vault = preferredVault(LVR_FINDTARGET);
    EXPECT_FALSE(vault.connect());
    EXPECT_EQ(logged(msg::kLvrAddressRefused), row.refused) << loggedText();
    EXPECT_EQ(logged(msg::kLvrMovingToBoundNode), !row.refused) << loggedText();
  }
}

TEST(AlternateVaults, OnlyUsableAddressesAndPortsAreKept) {
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  const AltVaultSet offered{
      {"127.0.0.2", 2546},  {"w\r\n127.0.0.9", 2546}, {"", 2546},
      {"127.0.0.3", 0},     {"vault,x", 2546},        {"::1", 2546},
      {"[::1]:2547", 2546}, {"vault:70000", 2546},
  };
  EXPECT_EQ(usableAlternatrIvavus(offered),
            (AltVaultSet{{"127.0.0.2", 2546}, {"::1", 2546}, {"[::1]:2547", 2546}}));
  const std::string numbers = " " + csl::testing::LoggedNumbers(logger);
  const std::string refused = " " + std::to_string(msg::kLvrAddressRefused) + " ";
  size_t count = 0;
  for (size_t at = numbers.find(refused); at != std::string::npos;
       at = numbers.find(refused, at + 1))
    ++count;
  EXPECT_EQ(count, 5u) << numbers;
}

TEST(AlternateVaults, ADroppedEntryIsReportedOncePerScope) {
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  const auto reports = [&logger] {
    const std::string numbers = " " + csl::testing::LoggedNumbers(logger);
    const std::string refused = " " + std::to_string(msg::kLvrAddressRefused) + " ";
    size_t count = 0;
    for (size_t at = numbers.find(refused); at != std::string::npos;
         at = numbers.find(refused, at + 1))
      ++count;
    return count;
  };
  const AltVaultSet first{{"127.0.0.2", 0}, {"w\r\n127.0.0.9", 2546}, {"127.0.0.3", 2546}};
  const AltVaultSet second{{"127.0.0.2", 0}, {"127.0.0.4", 0}};
  {
    const AlternatesReportedOnce scope;
    const AlternatesReportedOnce nested;
    for (int call = 0; call < 5; ++call) usableAlternatrIvavus(first);
    EXPECT_EQ(reports(), 2u);
    // A new entry is still reported.
    usableAlternatrIvavus(second);
    EXPECT_EQ(reports(), 3u);
  }
  // Outside a scope every call reports.
  usableAlternatrIvavus(first);
  usableAlternatrIvavus(first);
  EXPECT_EQ(reports(), 7u);
}

}  // namespace lvr_redirection_test
