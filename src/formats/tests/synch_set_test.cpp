#include "formats/synch_set.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/testing/test_support.h"
#include "formats/testing/scoped_hooks.h"
#include "formats/tests/format_test_files.h"

namespace {

using formats_test::ReadFile;
using formats_test::Unhex;
using formats_test::WriteFile;

// One entry, field by field as the layout lists them; `v` is the version.
std::string EntryHex(int v, const std::string& location, const std::string& retention) {
  std::string hex = "A5 01 2A000000 05000000 ";
  if (v >= 2) hex += "09000000 ";
  hex += "21000000 ";
  hex += "3C10 E807 03 0F 0C 22 05 00 00 00 00000000 ";  // +60 min, 15 Mar 2024 12:34:05
  hex += "0000000000010000 ";                            // storage 65536
  if (v >= 3) hex += "0000000000020000 0000000000008000 0000000000000010 ";
  hex += "04000100 ";  // entry flags 0x10004
  for (unsigned char c : location) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", c);
    hex += b;
  }
  hex += "00 08 " + retention;
  return hex;
}

const char kRetention[] = "01000000 06000000 08000000 00000000 00000000 06000000";
const char kLocation[] = "C:\\data\\";

std::string FileHex(int v, uint32_t counter, const std::string& entries, uint32_t trailer) {
  char header[64];
  std::snprintf(header, sizeof header, "FAF3 %02X00 %02X%02X%02X%02X ", v, counter & 0xFF,
                (counter >> 8) & 0xFF, (counter >> 16) & 0xFF, counter >> 24);
  char end[32];
  std::snprintf(end, sizeof end, " AA %02X%02X%02X%02X", trailer & 0xFF, (trailer >> 8) & 0xFF,
                (trailer >> 16) & 0xFF, trailer >> 24);
  return header + entries + end;
}

// One record of the text form; `storage` is its 9-column size field.
std::string TextRecord(const char* synchnum, const char* location, const char* storage) {
  std::string line =
      std::string("1") + synchnum + "       5" + "       33" + "15-MAR-2024 12:34:05.00 +0100";
  for (const char* r :
       {"        1", "        2", "        3", "        4", "        5", "        6"})
    line += r;
  line += storage;
  line += "        4";  // entry flags
  char length[32];
  std::snprintf(length, sizeof length, "%3zu", std::strlen(location));
  line += length;
  line += location;
  line.resize(260, ' ');
  return line + "\r\n";
}

class SynchSetTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directories(dir_ / "task");
  }
  std::string SynchPath() const { return path("task/SYNCH.DAT"); }
  std::string MirrorPath() const { return path("task/SYNCH.MIR"); }
  csl_test::RecordingLogger logger_;
  csl_test::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(SynchSetTest, BinaryVersionsLoadFieldByField) {
  struct Case {
    int version;
    uint32_t valueB;
    uint64_t original, compressed, delta;
  };
  const Case cases[] = {
      {1, 1, 65536, 65536, 65536}, {2, 9, 65536, 65536, 65536}, {3, 9, 131072, 32768, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    WriteFile(SynchPath(),
              Unhex(FileHex(c.version, 7, EntryHex(c.version, kLocation, kRetention), 7)));
    VSynchSet set;
    ASSERT_EQ(set.Open(dir_.string(), "task", false), 1);
    ASSERT_EQ(set.NumEntries(), 1);
    EXPECT_EQ(set.GetSaveCounter(), 7u);
    const VSynchEntry& e = set[0];
    EXPECT_TRUE(e.m_bActive);
    EXPECT_EQ(e.m_synchnum, 42u);
    EXPECT_EQ(e.m_valueA, 5u);
    EXPECT_EQ(e.m_valueB, c.valueB);
    EXPECT_EQ(e.m_typeFlags, 0x21u);
    EXPECT_EQ(e.m_backupTime.zone, zoneWordFor(60));
    EXPECT_EQ(e.m_backupTime.year, 2024);
    EXPECT_EQ(e.m_backupTime.month, 3);
    EXPECT_EQ(e.m_backupTime.day, 15);
    EXPECT_EQ(e.m_backupTime.hour, 12);
    EXPECT_EQ(e.m_backupTime.minute, 34);
    EXPECT_EQ(e.m_backupTime.second, 5);
    EXPECT_EQ(e.m_storageBytes, 65536u);
    EXPECT_EQ(e.m_originalSize, c.original);
    EXPECT_EQ(e.m_compressedSize, c.compressed);
    EXPECT_EQ(e.m_deltaSize, c.delta);
    EXPECT_EQ(e.m_entryFlags, 0x10004u);
    EXPECT_EQ(e.m_location.GetName(), kLocation);
    EXPECT_EQ(e.m_location.GetNameSpace(), 8);
    const uint32_t retention[6] = {1, 6, 8, 0, 0, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(e.m_retention[i], retention[i]) << i;
  }
  EXPECT_EQ(csl_test::LoggedNumbers(logger_).find("4355"), std::string::npos);
}

TEST_F(SynchSetTest, SavingWritesVersionThreeByteForByte) {
  WriteFile(SynchPath(), Unhex(FileHex(3, 7, EntryHex(3, kLocation, kRetention), 7)));
  WriteFile(MirrorPath(), Unhex(FileHex(3, 7, EntryHex(3, kLocation, kRetention), 7)));
  VSynchSet set;
  ASSERT_EQ(set.Open(dir_.string(), "task", true), 1);
  ASSERT_EQ(set.Close(true), 1);
  const std::string expected = Unhex(FileHex(3, 8, EntryHex(3, kLocation, kRetention), 8));
  EXPECT_EQ(ReadFile(SynchPath()), expected);
  EXPECT_EQ(ReadFile(MirrorPath()), expected);
}

TEST_F(SynchSetTest, ReadRulesRewriteRetentionFlagsAndVmsLocations) {
  const std::string entry = EntryHex(3, "DKA0:[DIR.SUB]FILE.TXT;1",
                                     "01000000 02000000 03000000 04000000 05000000 06000000");
  std::string bytes = Unhex(FileHex(3, 1, entry, 1));
  // Location name type 6, entry flags with bit 17.
  bytes[bytes.find("DKA0:") + 25] = 6;
  bytes[bytes.find("DKA0:") - 2] = 0x02;
  WriteFile(SynchPath(), bytes);
  VSynchSet set;
  ASSERT_EQ(set.Open(dir_.string(), "task", false), 1);
  ASSERT_EQ(set.NumEntries(), 1);
  const uint32_t retention[6] = {1, 6, 8, 0, 0, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(set[0].m_retention[i], retention[i]) << i;
  EXPECT_EQ(set[0].m_entryFlags, 0x10004u);
  EXPECT_EQ(set[0].m_location.GetNameSpace(), 8);
  EXPECT_EQ(set[0].m_location.GetName(), "DKA0_VMS:\\DIR\\SUB\\FILE.TXT");
}

TEST_F(SynchSetTest, TheCopyWithTheHigherCounterWins) {
  WriteFile(SynchPath(), Unhex(FileHex(3, 5, EntryHex(3, kLocation, kRetention), 5)));
  std::string mirror = Unhex(FileHex(3, 6, EntryHex(3, kLocation, kRetention), 6));
  mirror[10] = 43;  // the mirror's entry is safeset 43
  WriteFile(MirrorPath(), mirror);
  {
    VSynchSet set;
    ASSERT_EQ(set.Open(dir_.string(), "task", false), 1);
    EXPECT_EQ(set.GetSaveCounter(), 6u);
    EXPECT_EQ(set.FindEntry(43), 0);
    EXPECT_EQ(ReadFile(SynchPath()).substr(4, 1), std::string(1, '\x05'));  // read only: untouched
  }
  VSynchSet set;
  ASSERT_EQ(set.Open(dir_.string(), "task", true), 1);
  EXPECT_EQ(ReadFile(SynchPath()), mirror);  // rewritten at once with counter 6
  set.Close(false);
}

TEST_F(SynchSetTest, DamagedCopiesFallBackToTheMirrorOrFail) {
  const std::string good = Unhex(FileHex(3, 3, EntryHex(3, kLocation, kRetention), 3));
  std::string zeroEntry = EntryHex(3, kLocation, kRetention);
  zeroEntry.replace(zeroEntry.find("2A000000"), 8, "00000000");
  const std::string badTrailer = Unhex(FileHex(3, 4, EntryHex(3, kLocation, kRetention), 9));
  struct Case {
    const char* name;
    std::string synch, mirror;
    int result;
  };
  const Case cases[] = {
      {"trailer mismatch", badTrailer, good, 1},
      {"unknown marker", Unhex("FAF3 0300 04000000 77"), good, 1},
      {"version 4", Unhex("FAF3 0400 04000000 AA 04000000"), good, 1},
      {"truncated entry", good.substr(0, 40), good, 1},
      {"entry 0 before the last",
       Unhex(FileHex(3, 4, zeroEntry + EntryHex(3, kLocation, kRetention), 4)), good, 1},
      {"both damaged", badTrailer, badTrailer, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger_.texts.clear();
    WriteFile(SynchPath(), c.synch);
    WriteFile(MirrorPath(), c.mirror);
    VSynchSet set;
    ASSERT_EQ(set.Open(dir_.string(), "task", false), c.result);
    if (c.result == 1) {
      EXPECT_EQ(set.GetSaveCounter(), 3u);
      EXPECT_EQ(set.FindEntry(42), 0);
    } else {
      EXPECT_EQ(set.NumEntries(), 0);
      EXPECT_NE(csl_test::LoggedNumbers(logger_).find("4206"), std::string::npos);
    }
  }
}

TEST_F(SynchSetTest, AnOverLongLocationIsADamagedFile) {
  std::string bytes = Unhex(FileHex(3, 1, EntryHex(3, kLocation, kRetention), 1));
  const size_t at = bytes.find(kLocation);
  bytes.replace(at, std::strlen(kLocation), std::string(40000, 'x'));
  WriteFile(SynchPath(), bytes);
  VSynchSet set;
  // Without modify intent a missing mirror counts as not loaded.
  EXPECT_EQ(set.OpenByFile(SynchPath(), false), -1);
  EXPECT_EQ(set.NumEntries(), 0);
  EXPECT_NE(csl_test::LoggedNumbers(logger_).find("4355"), std::string::npos);
}

TEST_F(SynchSetTest, MissingFilesGiveAnEmptySetAndTheFirstSaveWritesBoth) {
  VSynchSet reader;
  ASSERT_EQ(reader.Open(dir_.string(), "task", false), 1);
  EXPECT_EQ(reader.NumEntries(), 0);
  EXPECT_EQ(reader.GetSaveCounter(), 0u);
  EXPECT_FALSE(std::filesystem::exists(SynchPath()));

  VSynchSet writer;
  ASSERT_EQ(writer.Open(dir_.string(), "task", true), 1);
  VSynchEntry kept;
  kept.m_synchnum = 7;
  kept.m_location = VFileName("C:\\x\\");
  VSynchEntry dropped = kept;
  dropped.m_synchnum = 8;
  writer.AddEntry(kept);
  writer.AddEntry(dropped);
  writer[1].m_bActive = false;
  EXPECT_EQ(writer.NumEntries(), 2);
  EXPECT_EQ(writer.FindEntry(8), -1);
  ASSERT_EQ(writer.Close(true), 1);
  EXPECT_EQ(writer.Close(true), -1);  // no longer open

  VSynchSet again;
  ASSERT_EQ(again.Open(dir_.string(), "task", false), 1);
  EXPECT_EQ(again.GetSaveCounter(), 1u);
  ASSERT_EQ(again.NumEntries(), 1);
  EXPECT_EQ(again[0].m_synchnum, 7u);
  EXPECT_EQ(ReadFile(SynchPath()), ReadFile(MirrorPath()));
  EXPECT_THROW(again[1], std::out_of_range);
}

TEST_F(SynchSetTest, TextFormIsReadAndRewrittenAsVersionThree) {
  auto record = [](const char* synchnum, const char* location) {
    return TextRecord(synchnum, location, "    65536");
  };
  WriteFile(SynchPath(),
            record("      42", "C:\\data\\") + record("      43", "D:\\more\\") + "\n");
  {
    VSynchSet set;
    ASSERT_EQ(set.Open(dir_.string(), "task", true), 1);
    ASSERT_EQ(set.NumEntries(), 2);
    const VSynchEntry& e = set[0];
    EXPECT_EQ(e.m_synchnum, 42u);
    EXPECT_EQ(e.m_valueA, 5u);
    EXPECT_EQ(e.m_valueB, 1u);
    EXPECT_EQ(e.m_typeFlags, 33u);
    EXPECT_EQ(e.m_backupTime.year, 2024);
    EXPECT_EQ(e.m_backupTime.zone, zoneWordFor(60));
    const uint32_t retention[6] = {1, 2, 3, 4, 5, 6};  // no nearline rule for the text form
    for (int i = 0; i < 6; ++i) EXPECT_EQ(e.m_retention[i], retention[i]) << i;
    EXPECT_EQ(e.m_storageBytes, 65536u);
    EXPECT_EQ(e.m_originalSize, 0u);
    EXPECT_EQ(e.m_entryFlags, 4u);
    EXPECT_EQ(e.m_location.GetName(), "C:\\data\\");
    EXPECT_EQ(set[1].m_location.GetName(), "D:\\more\\");
    ASSERT_EQ(set.Close(true), 1);
  }
  const std::string saved = ReadFile(SynchPath());
  ASSERT_GE(saved.size(), 8u);
  EXPECT_EQ(saved.substr(0, 8), Unhex("FAF3 0300 01000000"));
  VSynchSet set;
  ASSERT_EQ(set.Open(dir_.string(), "task", false), 1);
  EXPECT_EQ(set.NumEntries(), 2);
  EXPECT_EQ(set[1].m_synchnum, 43u);
}

TEST_F(SynchSetTest, TheTextFormsSignedStorageSizeIsNeverNegative) {
  const struct {
    const char* field;
    uint64_t bytes;
  } cases[] = {{"    65536", 65536}, {"       -1", 0}, {"-21474836", 0}, {"         ", 0}};
  for (const auto& c : cases) {
    std::string line = TextRecord("      42", "C:\\data\\", c.field);
    line.resize(line.size() - 2);
    VSynchEntry entry;
    ASSERT_TRUE(VSynchStream::ConvertOldTextEntry(entry, line)) << c.field;
    EXPECT_EQ(entry.m_storageBytes, c.bytes) << c.field;
  }
}

namespace {
int g_commitPipe = -1;
int g_commitsBeforeStop = 0;
void stopBeforeCommit() {
  if (--g_commitsBeforeStop > 0) return;
  char c = 's';
  if (::write(g_commitPipe, &c, 1) != 1) ::_exit(3);
  for (;;) ::pause();
}

// Rewrites the set with the same number of entries (so that both saves
// have the same length), each carrying the counter of the save.
bool SaveNext(const std::string& workDir) {
  VSynchSet set;
  if (set.Open(workDir, "task", true) != 1) return false;
  if (set.NumEntries() == 0) {
    for (uint32_t n = 1; n <= 20; ++n) {
      VSynchEntry entry;
      entry.m_synchnum = n;
      entry.m_location = VFileName("C:\\data\\");
      set.AddEntry(entry);
    }
  }
  for (int i = 0; i < set.NumEntries(); ++i) set[i].m_valueA = set.GetSaveCounter() + 1;
  return set.Close(true) == 1;
}

// The set loads, and every entry comes from the save it names.
void ExpectOneWholeSave(const std::string& workDir, uint32_t lowest, uint32_t highest) {
  VSynchSet set;
  ASSERT_EQ(set.Open(workDir, "task", false), 1);
  EXPECT_GE(set.GetSaveCounter(), lowest);
  EXPECT_LE(set.GetSaveCounter(), highest);
  ASSERT_EQ(set.NumEntries(), 20);
  for (int i = 0; i < set.NumEntries(); ++i) ASSERT_EQ(set[i].m_valueA, set.GetSaveCounter());
}
}  // namespace

TEST_F(SynchSetTest, ASaveKilledInEitherCopyLoadsAsTheOldOrTheNewSet) {
  const struct {
    const char* name;
    int commit;  // the copy save that is stopped, counted from the open
    uint32_t counter;
  } cases[] = {{"killed while the open copies the set to the mirror", 1, 1},
               {"killed in the synch file", 2, 1},
               {"killed in the mirror", 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(SynchPath());
    std::filesystem::remove(MirrorPath());
    ASSERT_TRUE(SaveNext(dir_.string()));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      g_commitPipe = fds[1];
      g_commitsBeforeStop = c.commit;
      synch_set_testing::setBeforeCommitHook(stopBeforeCommit);
      SaveNext(dir_.string());
      ::_exit(2);
    }
    ::close(fds[1]);  // a child that ends without stopping ends the read
    char byte = 0;
    const ssize_t got = ::read(fds[0], &byte, 1);
    ::close(fds[0]);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(got, 1) << "the save did not stop where expected";
    ExpectOneWholeSave(dir_.string(), c.counter, c.counter);
    // The next updater repairs the damaged copy from the whole one.
    ASSERT_TRUE(SaveNext(dir_.string()));
    EXPECT_EQ(ReadFile(SynchPath()), ReadFile(MirrorPath()));
  }
}

TEST_F(SynchSetTest, SavesKilledAtRandomNeverLoadAsAMix) {
  constexpr int kTrials = 15;
  std::mt19937 random(std::random_device{}());
  ASSERT_TRUE(SaveNext(dir_.string()));
  uint32_t saved = 1;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      for (;;) {
        if (!SaveNext(dir_.string())) ::_exit(2);
        char c = 'a';
        if (::write(fds[1], &c, 1) != 1) ::_exit(3);
      }
    }
    ::close(fds[1]);
    const int acknowledged = static_cast<int>(random() % 3);
    for (int i = 0; i < acknowledged; ++i) {
      char c = 0;
      ASSERT_EQ(::read(fds[0], &c, 1), 1);
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The child may be ahead of the acknowledgements read so far.
    ExpectOneWholeSave(dir_.string(), saved + static_cast<uint32_t>(acknowledged), UINT32_MAX);
    VSynchSet set;
    ASSERT_EQ(set.Open(dir_.string(), "task", false), 1);
    saved = set.GetSaveCounter();
  }
}

TEST_F(SynchSetTest, AShortTextLineBeforeTheEndIsDamaged) {
  WriteFile(SynchPath(), "short line\n" + std::string(300, ' ') + "\n");
  VSynchSet set;
  EXPECT_EQ(set.OpenByFile(SynchPath(), false), -1);
  EXPECT_NE(csl_test::LoggedNumbers(logger_).find("4355"), std::string::npos);
}

TEST_F(SynchSetTest, FindLatestKeepsTheNewestQualifyingEntry) {
  VSynchSet set;
  ASSERT_EQ(set.Open(dir_.string(), "task", true), 1);
  struct Row {
    uint32_t synchnum, typeFlags, entryFlags;
    int day;
  };
  const Row rows[] = {{1, 1, 4, 1},  {5, 1, 4, 9},        {3, 1, 4, 20},
                      {9, 0, 4, 28}, {6, 1, 0x10204, 15}, {7, 17, 4, 25}};
  for (const Row& r : rows) {
    VSynchEntry e;
    e.m_synchnum = r.synchnum;
    e.m_typeFlags = r.typeFlags;
    e.m_entryFlags = r.entryFlags;
    e.m_backupTime = csl_test::MakeTime(2024, 1, r.day);
    set.AddEntry(e);
  }
  // 3 is later than 5 but numbered lower; 9 is not a full type; 7 wins.
  EXPECT_EQ(set.FindLatest(0, 0, -1), 5);
  EXPECT_EQ(set.FindLatest(0, 0, 0x10204), 4);
  EXPECT_EQ(set.FindLatest(0, 0, 0x80204), -1);
  set.Close(false);
}

TEST(SynchFileNamesTest, TaskDirectoriesMustBePlainNames) {
  EXPECT_EQ(VSynchSet::buildVirtualSynchFileName("/w", "task"), "/w/task/SYNCH.DAT");
  EXPECT_EQ(VSynchSet::buildVirtualSynchFileName("/w/", ""), "/w/");
  EXPECT_EQ(VSynchSet::mirrorFileName("/w/task/SYNCH.DAT"), "/w/task/SYNCH.MIR");
  EXPECT_EQ(VSynchSet::mirrorFileName("/w.d/task/V1"), "/w.d/task/V1.MIR");
  EXPECT_EQ(defaultVaultSynchFileName("/w", "task", "VAULT1"), "/w/task/VAULT1.SYN");
  EXPECT_EQ(defaultVaultSynchFileName("/w", "task", ""), "/w/task/SYNCH.DAT");
  for (const char* bad : {"..", ".", "a/b", "a\\b", "c:", "x\ty"}) {
    SCOPED_TRACE(bad);
    try {
      VSynchSet::buildVirtualSynchFileName("/w", bad);
      ADD_FAILURE() << "accepted";
    } catch (VError* error) {
      std::unique_ptr<VError> owned(error);
      auto* i18n = dynamic_cast<VI18NError*>(error);
      ASSERT_NE(i18n, nullptr);
      EXPECT_EQ(i18n->GetMessage()->GetNumber(), msg::kFilePositionUnknown);
    }
  }
}

TEST_F(SynchSetTest, VaultSynchSetsAreNamedThroughTheInstalledNamer) {
  static std::string seen;
  auto namer = [](const std::string& workDir, const std::string& task, const std::string& vault) {
    seen = workDir + "|" + task + "|" + vault;
    return workDir + "/" + task + "/named.SYN";
  };
  {
    formats::testing::ScopedVaultSynchFileNamer installed(namer);
    VSynchSet set;
    EXPECT_EQ(set.OpenVaultSynchSet(dir_.string(), "task", "V9", true), 1);
    EXPECT_EQ(set.Close(true), 1);
  }
  EXPECT_EQ(seen, dir_.string() + "|task|V9");
  EXPECT_TRUE(std::filesystem::exists(path("task/named.SYN")));
  EXPECT_TRUE(std::filesystem::exists(path("task/named.MIR")));
}

// Another process holds the synch file with flock(1) until told to let go.
class FlockHolder {
 public:
  FlockHolder(const std::string& file, const std::string& dir, const char* holdScript)
      : ready_(dir + "/ready"), release_(dir + "/release") {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string script = std::string("touch '") + ready_ + "'; " + holdScript;
      ::execlp("flock", "flock", "-x", file.c_str(), "sh", "-c", script.c_str(), "sh",
               release_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(ready_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(std::filesystem::exists(ready_)) << "flock(1) did not take the lock";
  }
  void Release() { std::ofstream(release_) << "go"; }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return status;
  }

 private:
  std::string ready_, release_;
  pid_t pid_ = -1;
};

TEST_F(SynchSetTest, ModifyIntentWaitsOutAnotherHolder) {
  WriteFile(SynchPath(), "");
  {
    // Held for a fraction of the ten attempts.
    FlockHolder holder(SynchPath(), dir_.string(), "sleep 0.3");
    VSynchSet set;
    set.SetRetryInterval(std::chrono::milliseconds(200));
    EXPECT_EQ(set.Open(dir_.string(), "task", true), 1);
    EXPECT_EQ(set.Close(true), 1);
    holder.Wait();
  }
  std::filesystem::remove(path("ready"));
  FlockHolder holder(SynchPath(), dir_.string(), "while [ ! -e \"$1\" ]; do sleep 0.02; done");
  VSynchSet set;
  set.SetRetryInterval(std::chrono::milliseconds(10));
  EXPECT_EQ(set.Open(dir_.string(), "task", true), -1);
  EXPECT_NE(csl_test::LoggedNumbers(logger_).find("4145"), std::string::npos);
  // A reader needs no lock.
  VSynchSet reader;
  EXPECT_EQ(reader.Open(dir_.string(), "task", false), 1);
  holder.Release();
  holder.Wait();
}

}  // namespace
