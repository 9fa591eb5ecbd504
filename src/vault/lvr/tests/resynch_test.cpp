#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_stream_v5.h"
#include "formats/synch_set.h"
#include "vault/lvr/lvr_helper.h"
#include "vault/lvr/recatalog.h"
#include "vault/lvr/synch_list.h"
#include "vault/lvr/synch_match.h"
#include "vault/lvr/tests/lvr_session_fixture.h"
#include "vault/lvr/virtual_synch.h"
#include "vault/session/ss_client.h"

// Named: the folder's tests are compiled as one unit.
namespace resynch_test {

namespace fs = std::filesystem;
using vault_test::VaultPeer;

constexpr const char* kTask = "Daily";

VSynchEntry synchEntry(uint32_t number, uint32_t entryFlags, uint32_t typeFlags = 0,
                       const std::string& location = "") {
  VSynchEntry e;
  e.m_synchnum = number;
  e.m_entryFlags = entryFlags;
  e.m_typeFlags = typeFlags;
  e.m_location = VFileName(location, 8);
  return e;
}

std::string taskFolder(const std::string& work) { return work + "/" + kTask; }

// A safeset's vault path: address, account, user, task and the safeset
// number as its node parts.
std::string vaultPath(uint32_t number = 0) {
  std::string path;
  const std::string digits = number == 0 ? "" : (std::string(8, '0') + std::to_string(number));
  const std::string parts[] = {"127.0.0.1", "acct", "operator", "Daily",
                               number == 0 ? "" : digits.substr(digits.size() - 8)};
  for (int part = 1; part <= (number == 0 ? 4 : 5); ++part)
    EXPECT_EQ(VFileName::SetPartOfText(path, part, parts[part - 1].c_str(), 8), 1) << part;
  return path;
}

void writeSet(const std::string& work, const std::string& vaultId,
              std::vector<VSynchEntry> entries) {
  fs::create_directories(taskFolder(work));
  VSynchSet set;
  ASSERT_EQ(set.OpenVaultSynchSet(work, kTask, vaultId, true), 1);
  for (VSynchEntry& e : entries) ASSERT_TRUE(set.AddEntry(e));
  ASSERT_EQ(set.Close(true), 1);
}

// The active entries as saved: numbers, and entry flags by number.
std::vector<uint32_t> savedNumbers(const std::string& work, const std::string& vaultId = "") {
  VSynchSet set;
  EXPECT_EQ(set.OpenVaultSynchSet(work, kTask, vaultId, false), 1);
  set.Close(false);
  std::vector<uint32_t> out;
  for (int i = 0; i < set.NumEntries(); ++i)
    if (set[i].m_bActive) out.push_back(set[i].m_synchnum);
  return out;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

size_t countOf(const std::string& numbers, int number) {
  size_t n = 0;
  const std::string needle = std::to_string(number) + " ";
  for (size_t at = numbers.find(needle); at != std::string::npos; at = numbers.find(needle, at + 1))
    if (at == 0 || numbers[at - 1] == ' ') ++n;
  return n;
}

// The entries of a catalog, read back through the v5 reader.
std::vector<std::string> catalogNames(const std::string& path) {
  std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(path.c_str()));
  EXPECT_NE(stream, nullptr) << path;
  std::vector<std::string> names;
  if (!stream) return names;
  EXPECT_GE(stream->GetVersion(), 5);
  VCatalogEntry e;
  for (bool start = true; stream->ReadEntry("*", 8, 9, start, e); start = false)
    if (e.m_fileType == 3) names.push_back(e.m_name.GetName().ToStdString());
  return names;
}

// --- clean-up ----------------------------------------------------------------

class CatalogCleanUpTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(taskFolder(work_.path())); }
  void files(const std::vector<std::string>& names) {
    for (const std::string& name : names) put(taskFolder(work_.path()) + "/" + name, "x");
  }
  std::set<std::string> remaining() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(taskFolder(work_.path())))
      out.insert(e.path().filename().string());
    return out;
  }
  int clean() {
    synchreq request;
    request.workdir = work_.path();
    request.setJobName(kTask);
    return SynchDeleteCatDtaDtxFilesNotActive(&request);
  }
  vault_test::TempFolder work_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(CatalogCleanUpTest, DropsFilesOfSafesetsNoLongerHeldOrBelowTheLatest) {
  // 5 is the latest full vault safeset; 3 and 7 are held, 9 is not.
  writeSet(work_.path(), "",
           {synchEntry(3, 0x2, 1), synchEntry(5, 0x10204, 1), synchEntry(7, 0x10204, 0)});
  files({"00000007.CAT", "00000007.DTA", "00000003.DTX", "00000009.CAT", "readme.txt",
         "00000000.CAT", "00000009.cat", "00000003.CAT"});
  EXPECT_EQ(clean(), 1);
  const std::set<std::string> expected = {"00000007.CAT", "00000007.DTA", "readme.txt",
                                          "00000000.CAT", "00000009.cat", "00000003.CAT",
                                          "SYNCH.DAT",    "SYNCH.MIR"};
  EXPECT_EQ(remaining(), expected);
  EXPECT_EQ(csl::testing::LoggedNumbers(logger_), std::to_string(msg::kResynchFileDeleted) + " " +
                                                      std::to_string(msg::kResynchFileDeleted) +
                                                      " ");
}

TEST_F(CatalogCleanUpTest, WithoutALatestSafesetEveryHeldNumberStays) {
  writeSet(work_.path(), "", {synchEntry(3, 0x2, 1), synchEntry(7, 0x4, 0)});
  files({"00000003.DTX", "00000003.DTA", "00000007.DTA", "00000007.CAT", "00000008.DTA"});
  EXPECT_EQ(clean(), 1);
  EXPECT_EQ(remaining().count("00000008.DTA"), 0u);
  for (const char* kept : {"00000003.DTX", "00000003.DTA", "00000007.DTA", "00000007.CAT"})
    EXPECT_EQ(remaining().count(kept), 1u) << kept;
}

TEST_F(CatalogCleanUpTest, NoTaskFolderOrNoRequest) {
  fs::remove_all(taskFolder(work_.path()));
  EXPECT_EQ(clean(), 1);
  EXPECT_EQ(countOf(csl::testing::LoggedNumbers(logger_), msg::kResynchFileDeleted), 0u);
  synchreq* none = nullptr;
  EXPECT_EQ(SynchDeleteCatDtaDtxFilesNotActive(none), -1);
}

// --- virtual synch -------------------------------------------------------------

class VirtualSynchTest : public ::testing::Test {
 protected:
  VirtualSynchTest() : processor_(work_.path(), kTask) {}
  vault_test::TempFolder work_;
  VirtualSynchProcessor processor_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(VirtualSynchTest, MergesPreferredFirstAdmissibleOverNotAndAscending) {
  const uint32_t admissible = 0x10204, alsoAdmissible = 0x80004, barred = 0x110204, plain = 0x204;
  // The directory scan's order is not ours to choose: the preferred vault
  // is the one whose entries win where both are admissible.
  writeSet(work_.path(), "VA",
           {synchEntry(12, admissible, 0, "A"), synchEntry(17, barred, 0, "A"),
            synchEntry(3, plain, 0, "A"), synchEntry(20, admissible, 0, "A")});
  writeSet(work_.path(), "VB",
           {synchEntry(9, plain, 0, "B"), synchEntry(12, admissible, 0, "B"),
            synchEntry(17, alsoAdmissible, 0, "B"), synchEntry(3, admissible, 0, "B"),
            synchEntry(20, plain, 0, "B")});
  for (const char* preferred : {"VA", "VB"}) {
    SCOPED_TRACE(preferred);
    processor_.preferredVaultID = preferred;
    ASSERT_TRUE(processor_.process());
    EXPECT_EQ(processor_.latestsynchnum, 20u);
    VSynchSet set;
    ASSERT_EQ(set.Open(work_.path(), kTask, false), 1);
    set.Close(false);
    ASSERT_EQ(set.NumEntries(), 5);
    const std::string mine = std::string(preferred) == "VA" ? "A" : "B";
    const struct {
      uint32_t number;
      std::string from;
    } rows[] = {
        {3, "B"},    // admissible replaces the plain one, whoever came first
        {9, "B"},    // only there
        {12, mine},  // both admissible: the first met
        {17, "B"},   // 0x100000 bars A's entry
        {20, "A"},   // a plain entry never replaces an admissible one
    };
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(rows[i].number);
      EXPECT_EQ(set[i].m_synchnum, rows[i].number);
      EXPECT_EQ(set[i].m_location.GetName().ToStdString(), rows[i].from);
    }
  }
}

TEST_F(VirtualSynchTest, LatestIsTheHighestNumberAdded) {
  writeSet(work_.path(), "VA", {synchEntry(3, 0x204), synchEntry(17, 0x204), synchEntry(9, 0x204)});
  ASSERT_TRUE(processor_.process());
  EXPECT_EQ(processor_.latestsynchnum, 17u);
  EXPECT_EQ(savedNumbers(work_.path()), (std::vector<uint32_t>{3, 9, 17}));
}

TEST_F(VirtualSynchTest, NoVaultFileChangesNothingAndEmptyFilesRemoveTheSynchSet) {
  writeSet(work_.path(), "", {synchEntry(4, 0x204)});
  const std::string synch = taskFolder(work_.path()) + "/SYNCH.DAT";
  const std::string before = contents(synch);
  EXPECT_FALSE(processor_.process());
  EXPECT_EQ(contents(synch), before);

  writeSet(work_.path(), "VA", {});
  writeSet(work_.path(), "VB", {});
  EXPECT_TRUE(processor_.process());
  EXPECT_FALSE(fs::exists(synch));
  EXPECT_FALSE(fs::exists(taskFolder(work_.path()) + "/SYNCH.MIR"));
}

TEST_F(VirtualSynchTest, ASaveThatFailsKeepsTheOldFileAndRaisesAProperError) {
  writeSet(work_.path(), "VA", {synchEntry(5, 0x10204)});
  // A pair that cannot be opened for the update: both copies unfinished.
  const std::string synch = taskFolder(work_.path()) + "/SYNCH.DAT";
  const std::string unfinished("\xFA\xF3\x00\x00\x01\x00\x00\x00", 8);
  put(synch, unfinished);
  put(taskFolder(work_.path()) + "/SYNCH.MIR", unfinished);
  try {
    processor_.process();
    ADD_FAILURE() << "no error";
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    auto* i18n = dynamic_cast<VI18NError*>(error);
    ASSERT_NE(i18n, nullptr);
    EXPECT_EQ(i18n->GetMessage()->GetNumber(), msg::kVirtualSynchNotSaved);
  }
  EXPECT_EQ(contents(synch), unfinished);
}

// --- recatalog -------------------------------------------------------------------

std::string fileEntries(int n, int directories = 1) {
  std::string out = "[";
  for (int i = 0; i < n; ++i)
    out += (i > 0 ? ", " : "") + std::string(R"({"name": "C:\\dir)") +
           std::to_string(i % directories) + R"(\\file)" + std::to_string(i) +
           R"(.txt", "fileType": 3, "size": )" + std::to_string(i) + "}";
  return out + "]";
}

class RecatalogTest : public lvr_test::VaultSessionTest {
 protected:
  void SetUp() override {
    VaultSessionTest::SetUp();
    fs::create_directories(taskFolder(work_.path()));
  }
  std::string catalog(uint32_t n) const { return makeCatalogFilePath(work_.path(), kTask, n); }
  std::string temporary(uint32_t n) const {
    std::string path = catalog(n);
    return path.substr(0, path.size() - 3) + "tmp";
  }
  // A request whose vault synch set lists the given safesets.
  void prepare(synchreq& request, const std::vector<uint32_t>& numbers) {
    request.workdir = work_.path();
    request.setJobName(kTask);
    std::strcpy(request.vaultId, "V1");
    std::vector<VSynchEntry> entries;
    for (uint32_t n : numbers) entries.push_back(synchEntry(n, 0x10204, 1, vaultPath()));
    writeSet(work_.path(), "V1", entries);
  }
};

TEST_F(RecatalogTest, BuildsCatalogsOfAnyPageCountThatReadBack) {
  const struct {
    int files;
    int level;
    size_t listings;
  } rows[] = {{0, 3300, 1}, {24, 3300, 2}, {25, 3300, 3}, {24, 3400, 4}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.files) + " at " + std::to_string(row.level));
    fs::remove(catalog(7));
    VaultPeer peer(lvr_test::scenario(R"("protocolLevel": )" + std::to_string(row.level) +
                                      R"(, "listings": {"files": {"*": )" +
                                      fileEntries(row.files, 3) + "}}"));
    SsSession* session = connect(peer);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(synch_CreateCatalogFile(session, vaultPath(7).c_str(), work_.path(), kTask));
    EXPECT_FALSE(fs::exists(temporary(7)));
    std::vector<std::string> names = catalogNames(catalog(7));
    EXPECT_EQ(names.size(), static_cast<size_t>(row.files));
    std::multiset<std::string> got(names.begin(), names.end());
    for (int i = 0; i < row.files; ++i) {
      const std::string name =
          "C:\\dir" + std::to_string(i % 3) + "\\file" + std::to_string(i) + ".txt";
      EXPECT_EQ(got.count(name), 1u) << name;
    }
    EXPECT_EQ(lvr_test::callsOf(peer, 18).size(), row.listings);
    ss_disconnect(session, nullptr);
  }
}

TEST_F(RecatalogTest, AListingThatFailsMidwayLeavesTheTemporaryAndNoCatalog) {
  VaultPeer peer(lvr_test::scenario(
      R"("listings": {"files": {"*": )" + fileEntries(60) +
      R"(}}, "faults": [{"fault": "acceptStatus", "procedure": 18, "value": 5, "skip": 1}])"));
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(synch_CreateCatalogFile(session, vaultPath(7).c_str(), work_.path(), kTask));
  EXPECT_TRUE(fs::exists(temporary(7)));
  EXPECT_FALSE(fs::exists(catalog(7)));
  EXPECT_EQ(lvr_test::callsOf(peer, 18).size(), 2u);
  ss_disconnect(session, nullptr);
}

TEST_F(RecatalogTest, AnExistingCatalogIsNeverReplaced) {
  put(catalog(7), "kept");
  VaultPeer peer(lvr_test::scenario(R"("listings": {"files": {"*": )" + fileEntries(3) + "}}"));
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(synch_CreateCatalogFile(session, vaultPath(7).c_str(), work_.path(), kTask));
  EXPECT_EQ(contents(catalog(7)), "kept");
  EXPECT_TRUE(fs::exists(temporary(7)));
  EXPECT_EQ(recatalog_testing::moveWithoutReplacing(temporary(7), catalog(7)), EEXIST);
  ss_disconnect(session, nullptr);
}

TEST_F(RecatalogTest, ABaseNameThatLeavesTheFolderIsRefused) {
  VaultPeer peer(lvr_test::scenario(R"("listings": {"files": {"*": []}})"));
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  std::string path = vaultPath();
  ASSERT_EQ(VFileName::SetPartOfText(path, 5, "..", 8), 1);
  EXPECT_FALSE(synch_CreateCatalogFile(session, path.c_str(), work_.path(), kTask));
  EXPECT_TRUE(lvr_test::callsOf(peer, 18).empty());
  ss_disconnect(session, nullptr);
}

TEST_F(RecatalogTest, NumbersTheVaultSetLacksOrThatFailAreDropped) {
  VaultPeer peer(lvr_test::scenario(
      R"("listings": {"files": {"*": )" + fileEntries(2) +
      R"(}}, "faults": [{"fault": "acceptStatus", "procedure": 18, "value": 5, "skip": 2}])"));
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  synchreq request;
  prepare(request, {4, 6});
  std::vector<uint32_t> numbers = {8, 4, 9, 6};
  EXPECT_TRUE(SynchRecatalog(&session, numbers, "V1", &request));
  // 4 is rebuilt (two listings); 6's first listing fails.
  EXPECT_EQ(numbers, std::vector<uint32_t>{4});
  EXPECT_EQ(catalogNames(catalog(4)).size(), 2u);
  const std::string logged = csl::testing::LoggedNumbers(logger_);
  EXPECT_EQ(countOf(logged, msg::kResynchSafesetNotInVaultSet), 2u) << logged;
  EXPECT_EQ(countOf(logged, msg::kResynchRebuildingCatalog), 2u) << logged;
  EXPECT_EQ(countOf(logged, msg::kCatalogNotFinished), 1u) << logged;
  const std::vector<std::string> calls = lvr_test::callsOf(peer, 18);
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls[0].find("00000004"), std::string::npos) << calls[0];

  std::vector<uint32_t> none = {11, 12};
  EXPECT_TRUE(SynchRecatalog(&session, none, "V1", &request));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(SynchRecatalog(nullptr, none, "V1", &request));
  ss_disconnect(session, nullptr);
}

// --- matching ----------------------------------------------------------------------

class MatchTest : public lvr_test::VaultSessionTest {
 protected:
  void SetUp() override {
    VaultSessionTest::SetUp();
    request_.workdir = work_.path();
    request_.setJobName(kTask);
    std::strcpy(request_.coninf.server, "10.0.0.9");
    std::strcpy(request_.coninf.account, "acct");
    std::strcpy(request_.coninf.user, "operator");
    std::strcpy(request_.coninf.vaultTaskName, "Daily");
  }
  void load(VSynchSet& set) {
    ASSERT_EQ(set.Open(work_.path(), kTask, false), 1);
    set.Close(false);
  }
  synchreq request_;
};

TEST_F(MatchTest, KeepsLocalRecordsThenTheVaultsWithTheirMessages) {
  writeSet(work_.path(), "",
           {synchEntry(1, 0x4), synchEntry(2, 0x2), synchEntry(3, 0x1), synchEntry(4, 0x0),
            synchEntry(6, 0x4), synchEntry(7, 0x2)});
  VSynchSet loaded;
  load(loaded);
  loaded[5].m_bActive = false;  // an inactive record is neither examined nor kept
  const std::vector<VSynchEntry> vault = {synchEntry(1, 0x10204, 1, "00000001"),
                                          synchEntry(4, 0x10204, 1, "00000004"),
                                          synchEntry(5, 0x10204, 1, "00000005")};
  EXPECT_EQ(SynchFileToMatchServer(&request_, nullptr, loaded, vault, false), 1);
  EXPECT_EQ(savedNumbers(work_.path()), (std::vector<uint32_t>{2, 1, 4, 5}));
  VSynchSet saved;
  load(saved);
  EXPECT_EQ(saved[1].m_location.GetName().ToStdString(),
            R"(10.0.0.9"acct operator Daily"::00000001)");
  const std::string logged = csl::testing::LoggedNumbers(logger_);
  // 3 (a simulation) and 6 (a vault record the vault no longer holds).
  EXPECT_EQ(countOf(logged, msg::kResynchEntryRemoved), 2u) << logged;
  EXPECT_EQ(countOf(logged, msg::kResynchSafesetAdded), 3u) << logged;
}

TEST_F(MatchTest, TheVaultSpecificPairIsWrittenUnderTheVaultsName) {
  writeSet(work_.path(), "", {synchEntry(2, 0x2)});
  writeSet(work_.path(), "V1", {synchEntry(40, 0x4), synchEntry(41, 0x2)});
  VSynchSet loaded;
  load(loaded);
  std::strcpy(request_.vaultId, "V1");
  EXPECT_EQ(SynchFileToMatchServer(&request_, nullptr, loaded, {synchEntry(9, 0x10204)}, true), 1);
  // The old vault file's records are gone; the task's own file is untouched.
  EXPECT_EQ(savedNumbers(work_.path(), "V1"), (std::vector<uint32_t>{2, 9}));
  EXPECT_EQ(savedNumbers(work_.path()), std::vector<uint32_t>{2});
}

TEST_F(MatchTest, WithTheCatalogCheckAndEveryCatalogPresentNothingIsFetched) {
  writeSet(work_.path(), "", {});
  VaultPeer peer(lvr_test::scenario(R"("listings": {"files": {"*": []}})"));
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  for (uint32_t n : {5u, 6u}) {
    VCatalogStreamV5 stream;
    ASSERT_TRUE(openCatalogBinaryStream(
        &stream, VSharedString(makeCatalogFilePath(work_.path(), kTask, n).c_str())));
    ASSERT_TRUE(stream.Close(nullptr));
  }
  VSynchSet loaded;
  load(loaded);
  std::set<uint32_t> all;
  request_.catalogSafesets = &all;
  request_.synchOptions = synchreq::SYNCH_CHECK_CATALOGS;
  request_.recatalog = true;
  const std::vector<VSynchEntry> vault = {synchEntry(5, 0x10204), synchEntry(6, 0x10204)};
  EXPECT_EQ(SynchFileToMatchServer(&request_, &session, loaded, vault, false), 1);
  EXPECT_TRUE(lvr_test::callsOf(peer, 18).empty());

  // A missing one is rebuilt; the check afterwards finds it.
  fs::remove(makeCatalogFilePath(work_.path(), kTask, 6));
  std::strcpy(request_.vaultId, "");
  EXPECT_EQ(
      SynchFileToMatchServer(
          &request_, &session, loaded,
          {synchEntry(5, 0x10204, 1, "00000005"), synchEntry(6, 0x10204, 1, "00000006")}, false),
      1);
  EXPECT_EQ(lvr_test::callsOf(peer, 18).size(), 1u);
  EXPECT_TRUE(fs::exists(makeCatalogFilePath(work_.path(), kTask, 6)));

  // Only the selected safesets are examined; a rebuild that drops every
  // number (here: its temporary cannot be made) leaves the catalog missing,
  // which fails the step.
  fs::remove(makeCatalogFilePath(work_.path(), kTask, 6));
  fs::create_directories(taskFolder(work_.path()) + "/00000006.tmp/blocked");
  all = {6};
  EXPECT_EQ(SynchFileToMatchServer(&request_, &session, loaded, {synchEntry(6, 0x10204)}, false),
            -1);
  EXPECT_NE(
      csl::testing::LoggedNumbers(logger_).find(std::to_string(msg::kResynchCatalogsStillMissing)),
      std::string::npos);
  ss_disconnect(session, nullptr);
}

TEST(CatalogPresence, AnEmptyListOrAMissingFileIsNotPresent) {
  vault_test::TempFolder work;
  fs::create_directories(taskFolder(work.path()));
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  EXPECT_FALSE(CatalogFilesExist({}, work.path(), kTask));
  put(makeCatalogFilePath(work.path(), kTask, 1), "");
  EXPECT_FALSE(CatalogFilesExist({1, 2}, work.path(), kTask));
  // The empty file is no catalog, but not one whose index was never
  // written: it counts as present.
  EXPECT_EQ(countOf(csl::testing::LoggedNumbers(logger), msg::kResynchCatalogMissing), 1u);
  EXPECT_NE(logger.texts.back().find("00000002.CAT"), std::string::npos);
}

}  // namespace resynch_test
