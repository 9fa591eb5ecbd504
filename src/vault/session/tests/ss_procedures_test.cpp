#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../tests/vault_peer.h"
#include "../../tests/vault_test_support.h"
#include "cipher/cipher_settings.h"
#include "csl/agent_registry.h"
#include "csl/disk_device.h"
#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "formats/catalog_stream_v4.h"
#include "formats/catalog_stream_v5.h"
#include "formats/synch_set.h"
#include "platform/registry.h"
#include "platform/testing/temp_folder.h"
#include "vault/rpc_msg.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_codecs.h"

namespace {

using vault_test::VaultPeer;

constexpr const char* kPassword = "pa55-word!";

// What the device layer was asked, in order.
struct DeviceJournal {
  std::vector<std::string> calls;
  std::vector<std::vector<unsigned char>> writes;
};

class RecordingDevice : public csl::DiskDevice {
 public:
  RecordingDevice(std::shared_ptr<DeviceJournal> journal, int type)
      : journal_(std::move(journal)), type_(type) {}
  ~RecordingDevice() override { journal_->calls.push_back("released"); }
  int deviceType() const override { return type_; }
  int write(const void* buffer, size_t length) override {
    journal_->calls.push_back("write " + std::to_string(length));
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    journal_->writes.emplace_back(bytes, bytes + length);
    return writeResult;
  }
  bool closeCached() override {
    journal_->calls.push_back("close");
    return true;
  }
  int dismount(int flag, int rewind, int noWait, VProgress*) override {
    journal_->calls.push_back("dismount " + std::to_string(flag) + " " + std::to_string(rewind) +
                              " " + std::to_string(noWait));
    return 1;
  }
  int getinfo(int code, int64_t* values, size_t count) override {
    journal_->calls.push_back("getinfo " + std::to_string(code));
    if (count > 0) values[0] = mounted ? 1 : 0;
    return 1;
  }
  int writeResult = 1;
  bool mounted = true;

 private:
  std::shared_ptr<DeviceJournal> journal_;
  int type_;
};

std::string scenario(const std::string& more = "") {
  return std::string(R"({"accounts": [{"account": "acct", "user": "operator", "password": ")") +
         kPassword + "\"}]" + (more.empty() ? "" : ", " + more) + "}";
}

// The object after `"key": ` in a line, up to the matching brace.
std::string eventObject(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\": {");
  if (at == std::string::npos) return "";
  const size_t open = line.find('{', at);
  int depth = 0;
  for (size_t i = open; i < line.size(); ++i) {
    if (line[i] == '{') ++depth;
    if (line[i] == '}' && --depth == 0) return line.substr(open, i - open + 1);
  }
  return "";
}

std::vector<std::string> callsOf(const VaultPeer& peer, int procedure) {
  std::vector<std::string> out;
  for (const std::string& line : peer.calls())
    if (line.find("\"procedure\": " + std::to_string(procedure) + ",") != std::string::npos)
      out.push_back(line);
  return out;
}

// A task/safeset listing name: node elements 4 and 5 are the task and the
// safeset.
std::string listingName(const std::string& task, const std::string& safeset = "") {
  return "vault\"acct operator " + task + (safeset.empty() ? "" : " " + safeset) + "\"::";
}

class SessionProcedures : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetRegistryFolder(registry_.path());
    Encryption::reloadCipherSettings();
    savedPause_ = ss_retry_pause_ms.exchange(0);
    savedMax_ = rpc_maxmsgsize.load();
    csl::SetDeviceAssigner(
        [this](const std::string& workDirectory, int mode) -> std::unique_ptr<csl::DiskDevice> {
          journal_->calls.push_back("assign " + workDirectory + " " + std::to_string(mode));
          return std::make_unique<RecordingDevice>(journal_, 0);
        });
  }
  void TearDown() override {
    csl::SetDeviceAssigner(nullptr);
    ss_retry_pause_ms.store(savedPause_);
    rpc_maxmsgsize.store(savedMax_);
    platform::SetRegistryFolder("");
    Encryption::reloadCipherSettings();
  }
  void trust(const VaultPeer& peer) {
    const platform::RegistryValue value{platform::kRegSz,
                                        peer.certificateFile() + std::string(1, '\0')};
    ASSERT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, "VaultTlsCaFile", value), 0);
    Encryption::reloadCipherSettings();
  }
  static conninfo params(const std::string& server) {
    conninfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.server, server.c_str());
    std::strcpy(info.account, "acct");
    std::strcpy(info.user, "operator");
    std::strcpy(info.password, kPassword);
    std::strcpy(info.transport, "TCP");
    std::strcpy(info.protocol, "BRTP");
    info.rpcProgram = kStorageServerProgram;
    info.retryPeriod = 1;
    info.retryDelay = 0;
    info.encrypted = true;
    return info;
  }
  SsSession* connect(const VaultPeer& peer, conninfo* info = nullptr) {
    trust(peer);
    conninfo local = params("127.0.0.1:" + std::to_string(peer.vaultPort()));
    if (info == nullptr)
      info = &local;
    else
      std::strcpy(info->server, local.server);
    isotime serverTime{};
    return ss_connect(info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr);
  }
  // A local session (no server named).
  SsSession* local() {
    conninfo info = params("");
    return ss_connect(&info, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
  }

  vault_test::TempFolder registry_;
  vault_test::TempFolder work_;
  std::shared_ptr<DeviceJournal> journal_ = std::make_shared<DeviceJournal>();
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  int32_t savedPause_ = 0;
  uint32_t savedMax_ = 0;
};

TEST_F(SessionProcedures, AssignSendsTheModeAndTimeConfigTheReconnectionSettings) {
  VaultPeer peer(scenario());
  conninfo info = params("");
  info.retryPeriod = 1800;
  info.retryDelay = 45;
  SsSession* session = connect(peer, &info);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(ss_assign(session, "", 3), 1);
  EXPECT_EQ(ss_assign(session, nullptr, 5), 1);
  EXPECT_EQ(ss_timeconfig(session), 1);
  EXPECT_TRUE(journal_->calls.empty()) << "no work directory, no device";

  const std::vector<std::string> assigns = callsOf(peer, SSASSIGN);
  ASSERT_EQ(assigns.size(), 2u);
  EXPECT_EQ(eventObject(assigns[0], "arguments"), R"({"mode": 3, "text": ""})");
  EXPECT_EQ(eventObject(assigns[1], "arguments"), R"({"mode": 5, "text": ""})");
  const std::vector<std::string> configs = callsOf(peer, SSTIMECONFIG);
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(eventObject(configs[0], "arguments"), R"({"attempts": 40, "waitMs": 45000})");
  EXPECT_EQ(ss_disconnect(session, nullptr), 0);
  EXPECT_EQ(callsOf(peer, SSDISCONNECT).size(), 1u);
}

TEST_F(SessionProcedures, AWorkDirectoryWithoutADeviceFailsBeforeTheCall) {
  csl::SetDeviceAssigner(nullptr);  // the device client of a plain installation
  VaultPeer peer(scenario());
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(ss_assign(session, work_.path().c_str(), 0), 0);
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_).find(std::to_string(msg::kDeviceAssignFailed)) !=
                std::string::npos,
            true);
  EXPECT_TRUE(callsOf(peer, SSASSIGN).empty());
  ss_disconnect(session, nullptr);
}

TEST_F(SessionProcedures, ServerRefusalsAreReported) {
  VaultPeer peer(scenario(R"("results": {"assign": 0, "deassign": 0, "finish": 0})"));
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  logger_.texts.clear();
  EXPECT_EQ(ss_assign(session, work_.path().c_str(), 2), 0);
  EXPECT_EQ(journal_->calls.front(), "assign " + work_.path() + " 0");
  std::strcpy(session->volumeLabel, "VOL-7");
  session->volume.flags = 0x11;
  session->volume.blockSize = 4096;
  EXPECT_EQ(ss_finish(session), 0);
  EXPECT_EQ(ss_dassgn(session), 0);
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_), std::to_string(msg::kDeviceAssignFailed) + " " +
                                                      std::to_string(msg::kDeassignRefused) + " ");
  const std::vector<std::string> finish = callsOf(peer, SSFINISH);
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_NE(finish[0].find(R"("blockSize": 4096)"), std::string::npos) << finish[0];
  EXPECT_NE(finish[0].find(R"("flags": 17)"), std::string::npos) << finish[0];
  EXPECT_NE(finish[0].find(R"("label": "VOL-7")"), std::string::npos) << finish[0];
  EXPECT_EQ(callsOf(peer, SSDASSGN).size(), 1u);
  EXPECT_EQ(journal_->calls.back(), "released") << "the work directory's device is released";
  ss_disconnect(session, nullptr);
}

// n synch entries for the peer, numbered from 1.
std::string synchEntries(int n) {
  std::string out = "[";
  for (int i = 1; i <= n; ++i)
    out += (i > 1 ? ", " : "") + std::string(R"({"synchnum": )") + std::to_string(i) + "}";
  return out + "]";
}
std::string catalogEntries(int n) {
  std::string out = "[";
  for (int i = 1; i <= n; ++i)
    out += (i > 1 ? ", " : "") + std::string(R"({"name": "C:\\f)") + std::to_string(i) +
           R"(", "fileType": 3})";
  return out + "]";
}

TEST_F(SessionProcedures, ServerListingsComeInPages) {
  struct Row {
    int level;
    std::vector<int> filePages;
  } const rows[] = {{3300, {24, 6, 0}}, {3301, {11, 11, 8, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    VaultPeer peer(scenario(R"("protocolLevel": )" + std::to_string(row.level) +
                            R"(, "listings": {"catalogs": {"TASK": )" + synchEntries(20) +
                            R"(}, "files": {"SET": )" + catalogEntries(30) + "}}"));
    SsSession* session = connect(peer);
    ASSERT_NE(session, nullptr);
    auto synch = std::make_unique<SsSynchListing>();
    std::vector<int> synchPages;
    for (const char* name : {"TASK", "", ""}) {
      ASSERT_EQ(ss_catalogs(session, VSharedString(name), 8, synch.get()), 1);
      synchPages.push_back(synch->count);
    }
    EXPECT_EQ(synchPages, (std::vector<int>{16, 4, 0}));
    EXPECT_EQ(synch->entries[0].m_synchnum, 17u);  // the second page's first
    auto files = std::make_unique<SsFileListing>();
    std::vector<int> filePages;
    ASSERT_EQ(ss_filesall(session, VSharedString("SET"), 8, files.get()), 1);
    filePages.push_back(files->count);
    while (files->count > 0) {
      ASSERT_EQ(ss_filesall(session, VSharedString(""), 8, files.get()), 1);
      filePages.push_back(files->count);
    }
    EXPECT_EQ(filePages, row.filePages);
    const std::vector<std::string> listings = callsOf(peer, SSCATALOGS);
    ASSERT_FALSE(listings.empty());
    EXPECT_EQ(eventObject(listings[0], "arguments"), R"({"name": "TASK", "nameType": 8})");
    ss_disconnect(session, nullptr);
  }
}

TEST_F(SessionProcedures, DisconnectOutcomes) {
  struct Row {
    const char* name;
    std::string more;
    bool failFirst;  // a listing call fails before the disconnection
    size_t disconnectCalls;
    std::vector<int> messages;
  } const rows[] = {
      {"accepted", "", false, 1, {}},
      {"refused", R"("results": {"disconnect": 3})", false, 1, {msg::kDisconnectFailed}},
      {"after a failed call",
       R"("faults": [{"fault": "acceptStatus", "service": "vault", "procedure": 15, "value": 3}])",
       true,
       0,
       {msg::kStorageCallFailed}},
      {"connection lost",
       R"("faults": [{"fault": "close", "service": "vault", "procedure": 24}])",
       false,
       1,
       {msg::kDisconnectCallLost, msg::kStorageCallFailed}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VaultPeer peer(scenario(row.more));
    SsSession* session = connect(peer);
    ASSERT_NE(session, nullptr);
    logger_.texts.clear();
    if (row.failFirst) {
      auto synch = std::make_unique<SsSynchListing>();
      EXPECT_EQ(ss_catalogs(session, VSharedString("TASK"), 8, synch.get()), 0);
      EXPECT_NE(session->lastStatus, 0);
      // Earlier failures were reported: finishing and releasing send nothing.
      EXPECT_EQ(ss_finish(session), 1);
      EXPECT_EQ(ss_dassgn(session), 1);
    }
    isotime serverTime{};
    EXPECT_EQ(ss_disconnect(session, &serverTime), 0);
    EXPECT_EQ(callsOf(peer, SSDISCONNECT).size(), row.disconnectCalls);
    std::string expected;
    for (int number : row.messages) expected += std::to_string(number) + " ";
    // The connection layer's own notes of a lost connection come first.
    const std::string logged = csl::testing::LoggedNumbers(logger_);
    EXPECT_TRUE(logged.size() >= expected.size() &&
                logged.compare(logged.size() - expected.size(), expected.size(), expected) == 0)
        << logged;
    if (row.more.empty()) {
      EXPECT_EQ(logged, "");
      EXPECT_GE(serverTime.year, 2024) << "the vault's time is returned";
    }
    if (row.failFirst) {
      EXPECT_TRUE(callsOf(peer, SSFINISH).empty());
      EXPECT_TRUE(callsOf(peer, SSDASSGN).empty());
    }
  }
}

TEST_F(SessionProcedures, StopWorkerJoinsARegisteredWorker) {
  SsSession* session = local();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(ss_stopworker(session)) << "no worker";
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;
  std::atomic<bool> finished{false};
  session->worker = std::make_unique<SsWorker>();
  session->worker->buffers.emplace_back(64, 0);
  session->worker->thread = std::thread([&] {
    std::unique_lock<std::mutex> lock(mutex);
    stopped.wait(lock, [&] { return stop; });
    finished = true;
  });
  session->worker->stop = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    stopped.notify_all();
  };
  EXPECT_TRUE(ss_stopworker(session));
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(session->worker, nullptr);
  ss_disconnect(session, nullptr);
}

class LocalSessionProcedures : public SessionProcedures {
 protected:
  // Entries numbered 1..count (the writer keeps active entries only).
  void writeSynchSet(int count) {
    VSynchSet set;
    ASSERT_EQ(set.Open(work_.path(), "TASK", true), 1);
    for (int i = 1; i <= count; ++i) {
      VSynchEntry entry;
      entry.m_synchnum = static_cast<uint32_t>(i);
      ASSERT_TRUE(set.AddEntry(entry));
    }
    ASSERT_EQ(set.Close(true), 1);
  }
  template <typename Stream>
  void writeCatalog(const std::string& file, int entries) {
    std::filesystem::create_directories(work_.path() + "/TASK");
    Stream stream;
    ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(work_.path() + "/TASK/" + file)));
    for (int i = 0; i < entries; ++i) {
      VCatalogEntry entry;
      entry.m_name = VFileName(("C:\\data\\file" + std::to_string(100 + i) + ".txt").c_str(), 8);
      entry.m_fileType = 3;
      entry.m_size = static_cast<uint64_t>(i);
      ASSERT_TRUE(stream.WriteEntry(entry));
    }
    ASSERT_TRUE(stream.Close(nullptr));
  }
  SsSession* assigned() {
    SsSession* session = local();
    if (session != nullptr) {
      EXPECT_EQ(ss_assign(session, work_.path().c_str(), 0), 1);
    }
    return session;
  }
};

TEST_F(LocalSessionProcedures, SafesetsComeSixteenAtATimeAndOneByItsNumber) {
  writeSynchSet(20);
  SsSession* session = assigned();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->kind, kSsLocalSession);
  EXPECT_EQ(ss_timeconfig(session), 1);
  auto listing = std::make_unique<SsSynchListing>();
  std::vector<int> pages;
  std::vector<uint32_t> numbers;
  for (const std::string& name : {listingName("TASK"), std::string(), std::string()}) {
    ASSERT_EQ(ss_catalogs(session, VSharedString(name), 8, listing.get()), 1);
    pages.push_back(listing->count);
    for (int i = 0; i < listing->count; ++i) {
      EXPECT_TRUE(listing->entries[i].m_bActive);
      numbers.push_back(listing->entries[i].m_synchnum);
    }
  }
  EXPECT_EQ(pages, (std::vector<int>{16, 4, 0}));
  ASSERT_EQ(numbers.size(), 20u);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(numbers[i], i + 1);

  struct Row {
    const char* safeset;
    int count;
  } const rows[] = {{"7", 1}, {"00000007", 1}, {"20", 1}, {"99", 0}, {"x", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.safeset);
    ASSERT_EQ(
        ss_catalogs(session, VSharedString(listingName("TASK", row.safeset)), 8, listing.get()), 1);
    ASSERT_EQ(listing->count, row.count);
    if (row.count == 1) {
      EXPECT_EQ(listing->entries[0].m_synchnum, std::stoul(row.safeset));
    }
  }
  ss_disconnect(session, nullptr);
}

TEST_F(LocalSessionProcedures, ADamagedSynchSetIsAWarning) {
  std::filesystem::create_directories(work_.path() + "/NONE/SYNCH.DAT");
  std::filesystem::create_directories(work_.path() + "/NONE/SYNCH.MIR");
  SsSession* session = assigned();
  ASSERT_NE(session, nullptr);
  auto listing = std::make_unique<SsSynchListing>();
  EXPECT_EQ(ss_catalogs(session, VSharedString(listingName("NONE")), 8, listing.get()), 0);
  EXPECT_NE(
      csl::testing::LoggedNumbers(logger_).find(std::to_string(msg::kLocalSynchSetUnreadable)),
      std::string::npos);
  ss_disconnect(session, nullptr);
}

TEST_F(LocalSessionProcedures, CatalogFilesComeElevenAtATimeInBothVersions) {
  writeCatalog<VCatalogStreamV4>("00000004.CAT", 25);
  writeCatalog<VCatalogStreamV5>("00000005.CAT", 25);
  SsSession* session = assigned();
  ASSERT_NE(session, nullptr);
  for (const char* safeset : {"00000004", "00000005"}) {
    SCOPED_TRACE(safeset);
    auto listing = std::make_unique<SsFileListing>();
    std::vector<int> pages;
    std::vector<uint64_t> sizes;
    ASSERT_EQ(ss_filesall(session, VSharedString(listingName("TASK", safeset)), 8, listing.get()),
              1);
    for (;;) {
      pages.push_back(listing->count);
      for (int i = 0; i < listing->count; ++i)
        if (listing->entries[i].m_fileType == 3) sizes.push_back(listing->entries[i].m_size);
      if (listing->count == 0) break;
      ASSERT_EQ(ss_filesall(session, VSharedString(""), 8, listing.get()), 1);
    }
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages[0], 11);
    EXPECT_EQ(pages[1], 11);
    EXPECT_EQ(sizes.size(), 25u) << "every file once";
    EXPECT_EQ(pages.back(), 0);
  }
  ss_disconnect(session, nullptr);
}

TEST_F(LocalSessionProcedures, UnreadableCatalogsAreErrors) {
  std::filesystem::create_directories(work_.path() + "/TASK");
  platform::testing::Put(work_.path() + "/TASK/00000009.CAT", "not a catalogue at all");
  SsSession* session = assigned();
  ASSERT_NE(session, nullptr);
  for (const std::string& name : {listingName("TASK", "00000009"), listingName("TASK", "00000010"),
                                  listingName("TASK"), listingName("..", "00000009")}) {
    SCOPED_TRACE(name);
    logger_.texts.clear();
    auto listing = std::make_unique<SsFileListing>();
    EXPECT_EQ(ss_filesall(session, VSharedString(name), 8, listing.get()), 0);
    EXPECT_EQ(listing->count, 0);
    EXPECT_NE(
        csl::testing::LoggedNumbers(logger_).find(std::to_string(msg::kLocalCatalogUnreadable)),
        std::string::npos);
  }
  ss_disconnect(session, nullptr);
}

TEST_F(LocalSessionProcedures, FinishingAVolumeWritesTheTrailerAndDismounts) {
  struct Row {
    const char* name;
    int type;
    uint32_t flags;
    int writeResult;
    int32_t result;
    std::vector<std::string> calls;
  } const rows[] = {
      {"disk volume",
       2,
       0,
       1,
       1,
       {"write 64", "getinfo 1", "dismount 32 1 1", "close", "released"}},
      {"disk volume, no trailer",
       2,
       kVolumeNoTrailer | kVolumeDismountWaits,
       1,
       1,
       {"getinfo 1", "dismount 32 1 0", "close", "released"}},
      {"removable volume",
       1,
       kVolumeDismountAtFinish,
       1,
       1,
       {"getinfo 1", "dismount 32 0 1", "close", "released"}},
      {"removable volume kept", 1, 0, 1, 1, {"close", "released"}},
      {"failing write", 2, 0, 0, 0, {"write 64", "close", "released"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    journal_->calls.clear();
    journal_->writes.clear();
    logger_.texts.clear();
    SsSession* session = local();
    ASSERT_NE(session, nullptr);
    auto device = std::make_unique<RecordingDevice>(journal_, row.type);
    device->writeResult = row.writeResult;
    session->volumeDevice = std::move(device);
    session->volume.flags = row.flags;
    session->volume.blockSize = 512;
    session->volumeAlignment = 64;
    std::strcpy(session->volumeLabel, "VOL-1");
    EXPECT_EQ(ss_finish(session), row.result);
    EXPECT_EQ(journal_->calls, row.calls);
    EXPECT_EQ(session->volumeDevice, nullptr);
    if (!journal_->writes.empty()) {
      const std::vector<unsigned char>& block = journal_->writes[0];
      ASSERT_EQ(block.size(), 64u);
      EXPECT_EQ(vault_test::hex(block.data(), 6), "80800302a55a");
      EXPECT_EQ(vault_test::hex(block.data() + 6, 3), "80f402");
      EXPECT_EQ(block[9 + 2] | (block[9 + 3] << 8), session->volume.time.year) << "stamped now";
      EXPECT_EQ(vault_test::hex(block.data() + 25, 3), "808003");
      EXPECT_EQ(block[33], 0) << "padded with zeros";
    }
    EXPECT_EQ(csl::testing::LoggedNumbers(logger_),
              row.result == 1 ? std::string() : std::to_string(msg::kVolumeFinishFailed) + " ");
    ss_disconnect(session, nullptr);
  }
}

TEST_F(LocalSessionProcedures, AnEmptyTrailerWriteSucceedsWhenTheDeviceAcceptsIt) {
  for (int accepted : {1, 0}) {
    journal_->calls.clear();
    SsSession* session = local();
    ASSERT_NE(session, nullptr);
    auto device = std::make_unique<RecordingDevice>(journal_, 2);
    device->writeResult = accepted;
    session->volumeDevice = std::move(device);
    EXPECT_EQ(_WriteVolTrailer(session, 0), accepted);
    EXPECT_EQ(journal_->calls.front(), "write 0");
    ss_disconnect(session, nullptr);
  }
}

}  // namespace
