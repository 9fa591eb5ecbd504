#include "vault/lvr/synch_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/v_date_time.h"
#include "csl/v_progress.h"
#include "disk/device_client.h"
#include "formats/synch_set.h"
#include "vault/lvr/tests/lvr_session_fixture.h"
#include "vault/session/ss_client.h"

// Named: the folder's tests are compiled as one unit.
namespace synch_run_test {

namespace fs = std::filesystem;
using vault_test::VaultPeer;

class RecordingProgress : public VProgress {
 public:
  void BeginObject(const std::string&, int, uint64_t) override {}
  void ClearLine() override {}
  void ShowMessage(int number) override { shown.push_back(number); }
  void ShowMessage3(int number, const Parameter&, const Parameter&, const Parameter&) override {
    shown.push_back(number);
  }
  void showMessage(int number, const std::vector<Parameter>&, bool) override {
    shown.push_back(number);
  }
  bool IsCancelled() override { return cancel; }

  std::vector<int> shown;
  bool cancel = false;
};

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string safesets(int n) {
  std::string out = "[";
  for (int i = 1; i <= n; ++i)
    out += (i > 1 ? ", " : "") + std::string(R"({"synchnum": )") + std::to_string(i) +
           R"(, "entryFlags": 66052})";
  return out + "]";
}

class SynchRunTest : public lvr_test::VaultSessionTest {
 protected:
  void SetUp() override {
    VaultSessionTest::SetUp();
    fs::create_directories(work_.path() + "/Daily");
    VSynchSet set;
    ASSERT_EQ(set.Open(work_.path(), "Daily", true), 1);
    VSynchEntry local;
    local.m_synchnum = 30;
    local.m_entryFlags = 2;
    ASSERT_TRUE(set.AddEntry(local));
    ASSERT_EQ(set.Close(true), 1);
  }
  // A request for the peer's vault with the task "Daily".
  void prepare(synchreq& request, const VaultPeer& peer) {
    vault_test::trustPeerCertificate(peer);
    request.coninf = vault_test::peerSessionParams(peer, lvr_test::kPassword);
    std::strcpy(request.coninf.taskName, "Daily");
    std::strcpy(request.coninf.vaultTaskName, "Daily");
    request.setJobName("Daily");
    request.workdir = work_.path();
    request.progress = &progress_;
  }
  std::string logged() const { return csl::testing::LoggedNumbers(logger_); }
  bool loggedNumber(int number) const {
    return (" " + logged()).find(" " + std::to_string(number) + " ") != std::string::npos;
  }
  RecordingProgress progress_;
};

TEST_F(SynchRunTest, AFailedValidationDisconnectsAndTakesTheFailurePath) {
  VaultPeer peer(lvr_test::scenario());
  synchreq request;
  prepare(request, peer);
  // No vault identifier and no task files: the task cannot be validated.
  request.coninf.vaultId[0] = '\0';
  EXPECT_EQ(synch_with_server(&request, timings_), -1);
  EXPECT_EQ(request.session, nullptr);
  EXPECT_EQ(lvr_test::callsOf(peer, 24).size(), 1u);
  EXPECT_TRUE(lvr_test::callsOf(peer, 15).empty());
  EXPECT_TRUE(loggedNumber(msg::kResynchFailed)) << logged();
  // The connection shows its own messages in between.
  ASSERT_GE(progress_.shown.size(), 2u);
  EXPECT_EQ(progress_.shown.front(), msg::kResynchProgressStarted);
  EXPECT_EQ(progress_.shown.back(), msg::kResynchProgressFailed);
}

TEST_F(SynchRunTest, ACancelBeforeConnectingEndsWithZeroAndNoConnection) {
  VaultPeer peer(lvr_test::scenario());
  synchreq request;
  prepare(request, peer);
  progress_.cancel = true;
  EXPECT_EQ(synch_with_server(&request, timings_), 0);
  EXPECT_TRUE(peer.calls().empty());
  EXPECT_TRUE(loggedNumber(msg::kCancelledByUser)) << logged();
  EXPECT_EQ(progress_.shown, std::vector<int>{msg::kResynchProgressCancelled});
}

TEST_F(SynchRunTest, NoSynchSetOrNoAddressFailsBeforeAnyConnection) {
  VaultPeer peer(lvr_test::scenario());
  {
    synchreq request;
    prepare(request, peer);
    // A synch pair that cannot be read.
    fs::create_directories(work_.path() + "/Broken");
    for (const char* name : {"/Broken/SYNCH.DAT", "/Broken/SYNCH.MIR"})
      std::ofstream(work_.path() + name, std::ios::binary) << std::string("\xFA\xF3\x00\x00", 4);
    request.setJobName("Broken");
    request.progress = nullptr;
    EXPECT_EQ(synch_with_server(&request, timings_), -1);
  }
  {
    synchreq request;
    prepare(request, peer);
    request.coninf.server[0] = '\0';
    EXPECT_EQ(synch_with_server(&request, timings_), -1);
    // The start messages came first.
    EXPECT_TRUE(loggedNumber(msg::kResynchTask)) << logged();
  }
  EXPECT_TRUE(peer.calls().empty());
}

TEST_F(SynchRunTest, AGivenSessionIsUsedAndNeverReleased) {
  VaultPeer peer(lvr_test::scenario(R"("listings": {"catalogs": {"*": )" + safesets(3) + "}}"));
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  synchreq request;
  prepare(request, peer);
  request.session = session;
  EXPECT_EQ(synch_with_server(&request, timings_), 1);
  EXPECT_EQ(request.session, session);
  EXPECT_TRUE(lvr_test::callsOf(peer, 24).empty());
  EXPECT_TRUE(lvr_test::callsOf(peer, 23).empty());
  for (int own : {msg::kVersion, msg::kResynchStarted, msg::kResynchTask, msg::kResynchEnded})
    EXPECT_FALSE(loggedNumber(own)) << own;
  EXPECT_EQ(progress_.shown,
            (std::vector<int>{msg::kResynchProgressStarted, msg::kResynchProgressFinished}));
  // The local record, then the vault's three.
  VSynchSet set;
  ASSERT_EQ(set.Open(work_.path(), "Daily", false), 1);
  set.Close(false);
  ASSERT_EQ(set.NumEntries(), 4);
  EXPECT_EQ(set[0].m_synchnum, 30u);
  EXPECT_EQ(set[3].m_synchnum, 3u);
  ss_disconnect(session, nullptr);
}

TEST_F(SynchRunTest, AnOwnSessionIsValidatedAssignedAndReleasedWithItsMessages) {
  VaultPeer peer(lvr_test::scenario(R"("listings": {"catalogs": {"*": )" + safesets(2) + "}}"));
  const std::string header = "BuildVersion = 8.60.8791\r\nWyvCVersion = 860\r\nType = 1\r\n";
  std::ofstream(work_.path() + "/Daily.wyvc", std::ios::binary)
      << header << "Backup {\r\n  Destination = Server3\r\n}\r\n";
  std::ofstream(work_.path() + "/Global.wyvc", std::ios::binary)
      << header << "Server3 {\r\n  Computername = alias-three\r\n}\r\n";
  synchreq request;
  prepare(request, peer);
  request.workdir = work_.path() + "/";
  std::strcpy(request.coninf.vaultId, "V-1");
  std::strcpy(request.coninf.computerId, "C-1");
  std::strcpy(request.coninf.computerName, "alias-three");
  std::strcpy(request.coninf.taskIdString, "T-1");
  std::strcpy(request.coninf.taskVaultIdString, "V-1");
  std::strcpy(request.coninf.taskComputerIdString, "C-1");
  request.logopt.create = 1;
  request.logopt.filename = work_.path() + "/resynch.log";
  VDateTime::SetToNow(&request.startTime);
  // The work directory is assigned through the device client.
  disk::InstallDeviceClient();
  EXPECT_EQ(synch_with_server(&request, timings_), 1);
  disk::UninstallDeviceClient();
  EXPECT_EQ(request.session, nullptr);
  EXPECT_EQ(request.logopt.handle, nullptr);
  for (int procedure : {3, 15, 23, 24})
    EXPECT_EQ(lvr_test::callsOf(peer, procedure).size(), 1u) << procedure;
  // The start messages in their order, the end message after them.
  const std::string all = " " + logged();
  size_t at = 0;
  for (int number : {msg::kVersion, msg::kResynchStarted, msg::kResynchTask, msg::kResynchEnded}) {
    at = all.find(" " + std::to_string(number) + " ", at);
    EXPECT_NE(at, std::string::npos) << number << " in" << all;
  }
  EXPECT_EQ(progress_.shown.back(), msg::kResynchProgressFinished);
}

TEST_F(SynchRunTest, AListingThatFailsAfterItsFirstPageLeavesTheSynchPairAsItWas) {
  VaultPeer peer(lvr_test::scenario(
      R"("listings": {"catalogs": {"*": )" + safesets(20) +
      R"(}}, "faults": [{"fault": "acceptStatus", "procedure": 15, "value": 5, "skip": 1}])"));
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  const std::string synch = work_.path() + "/Daily/SYNCH.DAT";
  const std::string mirror = work_.path() + "/Daily/SYNCH.MIR";
  const std::string synchBefore = bytesOf(synch), mirrorBefore = bytesOf(mirror);
  synchreq request;
  prepare(request, peer);
  request.session = session;
  EXPECT_EQ(synch_with_server(&request, timings_), -1);
  EXPECT_EQ(lvr_test::callsOf(peer, 15).size(), 2u);
  EXPECT_EQ(bytesOf(synch), synchBefore);
  EXPECT_EQ(bytesOf(mirror), mirrorBefore);
  EXPECT_EQ(request.session, session);
  EXPECT_TRUE(lvr_test::callsOf(peer, 24).empty());
  EXPECT_TRUE(loggedNumber(msg::kResynchFailed)) << logged();
  ss_disconnect(session, nullptr);
}

}  // namespace synch_run_test
