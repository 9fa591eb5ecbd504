#include "formats/record_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cipher/crc.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/testing/test_support.h"
#include "formats/testing/scoped_hooks.h"
#include "formats/tests/format_test_files.h"
#include "formats/tests/task_data_test_support.h"

namespace record_file_test {

using formats_test::ReadFile;
using formats_test::WriteFile;

const std::string kEmptyV1 = "CRC=2791132435,Version=1,\n" + std::string(229, ' ') + "\n";
const std::string kEmptyV2 = "CRC=2372935376,Version=2,\n" + std::string(229, ' ') + "\n";

// A record stored as a CRC line, valid when it holds an item.
class LineRecord : public csl::EventRecord {
 public:
  bool IsValid() const override { return !items_.empty(); }
  std::string Describe() const override { return toString(); }
  std::string GetDateTimeString() const override { return std::string(); }
  int Upload(pelmar_notificationProxy*, int&) override { return 1; }
  bool IsOfType(const std::string&) const override { return true; }
};

class LineFactory : public csl::RecordFactory {
 public:
  std::shared_ptr<csl::Record> Create(const std::string& line,
                                      const std::string& context) override {
    auto record = std::make_shared<LineRecord>();
    if (!record->fromString(line, context)) return nullptr;
    return record;
  }
};

std::shared_ptr<csl::Record> makeRecord(
    std::initializer_list<std::pair<std::string, std::string>> items) {
  auto record = std::make_shared<LineRecord>();
  for (const auto& [key, value] : items) record->ValueAt(key) = value;
  return record;
}

class RecordFileTest : public csl::testing::TempFolderTest {
 protected:
  void TearDown() override {
    csl::record_file_testing::setAfterAppendWriteHook(nullptr);
    shm_unlink(
        csl::InterprocessMutex::SharedObjectName(csl::RecordFile::MutexName(File())).c_str());
    TempFolderTest::TearDown();
  }
  std::string File() const {
    return fileFolder_.empty() ? path("events.unsent") : fileFolder_ + "/events.unsent";
  }
  // Another folder for the file (empty: the test's own).
  std::string fileFolder_;
  std::unique_ptr<csl::RecordFile> Open() const {
    auto file = std::make_unique<csl::RecordFile>(File(), std::make_shared<LineFactory>());
    EXPECT_TRUE(file->InitializeLock());
    return file;
  }
  std::vector<std::string> Lines(const csl::RecordFile& file) const {
    std::vector<std::string> lines;
    for (const auto& r : file.Records()) lines.push_back(r->toString());
    return lines;
  }
  csl_test::RecordingLogger logger_;
  csl_test::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(RecordFileTest, CrcRuleMatchesAnIndependentImplementation) {
  // zlib's CRC-32 started from all ones and inverted at the end is the same
  // register rule: start 0, no final inversion.
  for (const std::string text : {"abc", "Version=1,", "JobEvent=<e a=\"1,2\"/>,"}) {
    const std::string python = task_data_test::commandOutput(
        "/usr/bin/python3 -c 'import sys, zlib; b = sys.argv[1].encode(); "
        "print(zlib.crc32(b, 0xFFFFFFFF) ^ 0xFFFFFFFF)' '" +
        text + "'");
    CrcCalculator* calculator = crc_create(1);
    ASSERT_NE(calculator, nullptr);
    EXPECT_EQ(python, std::to_string(crc_compute(calculator, text.data(), text.size(), 0)) + "\n")
        << text;
    std::free(calculator);
  }
  EXPECT_EQ(task_data_test::commandOutput(
                "/usr/bin/python3 -c 'import zlib; print(zlib.crc32(b\"abc\", 0xFFFFFFFF) "
                "^ 0xFFFFFFFF)'"),
            "3395655888\n");
  csl::HeaderEventRecord header;
  header.ValueAt("Version") = "1";
  EXPECT_EQ(header.toString(), "CRC=2791132435,Version=1,");
}

TEST_F(RecordFileTest, AFileWithoutRecordsIsTheHeaderAreaAlone) {
  auto file = Open();
  ASSERT_TRUE(file->Load()) << "a missing file loads as empty";
  EXPECT_TRUE(file->IsEmpty());
  ASSERT_TRUE(file->Save());
  EXPECT_EQ(ReadFile(File()), kEmptyV1);
  EXPECT_EQ(ReadFile(File()).size(), 256u);
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(csl::RecordFile::MutexName("C:\\Agent\\events.unsent"),
            "C:/Agent/events.unsent.OrvantaRecordFileLock");
  EXPECT_EQ(file->GetMutex()->GetName(), File() + ".OrvantaRecordFileLock");
}

TEST_F(RecordFileTest, RecordLinesAreWrittenAsTheFormatFixesThem) {
  auto file = Open();
  EXPECT_TRUE(file->AddRecord(makeRecord({{"b", "2"}, {"A", "1"}})));
  EXPECT_TRUE(file->AddRecord(makeRecord({{"JobEvent", "<e a=\"1,2\" b=\"x=y\"/>"}})));
  EXPECT_FALSE(file->AddRecord(makeRecord({}))) << "an invalid record is not added";
  ASSERT_TRUE(file->Append()) << "appending to a missing file creates it";
  EXPECT_EQ(ReadFile(File()), kEmptyV1 +
                                  "CRC=2241880373,A=1,b=2,\n"
                                  "CRC=549961942,JobEvent=<e a=\"1,2\" b=\"x=y\"/>,\n");
  auto again = Open();
  ASSERT_TRUE(again->Load());
  ASSERT_EQ(again->Count(), 2u);
  EXPECT_EQ(*again->Records().back()->FindValue("jobevent"), "<e a=\"1,2\" b=\"x=y\"/>");
}

TEST_F(RecordFileTest, DamagedLinesAreDroppedAndTheRestLoads) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> items;  // key=value of the loaded record; empty: dropped
  };
  const std::vector<Case> cases = {
      {"cut off", "CRC=3792553581,Name=first", {}},
      {"carriage return", "CRC=3634250891,Name=cr,\r", {}},
      {"wrong CRC", "CRC=3792553582,Name=first,", {}},
      {"no CRC item", "Name=first,", {}},
      {"CRC not a number", "CRC=12x4,Name=first,", {}},
      {"CRC above 32 bits", "CRC=4294967296,Name=first,", {}},
      {"no final comma", "CRC=2322055671,Name=last", {"Name=last"}},
      {"one key in two cases", "CRC=1152943031,Key=1,KEY=2,", {"Key=2"}},
      {"comma in an ordinary value", "CRC=908524911,Name=a,b,", {}},
  };
  for (const Case& c : cases) {
    WriteFile(File(), kEmptyV1 + "CRC=3792553581,Name=first,\n" + c.line +
                          "\n\nCRC=1567351989,Name=third,");
    auto file = Open();
    ASSERT_TRUE(file->Load()) << c.name;
    std::vector<std::string> loaded;
    for (const auto& r : file->Records())
      for (const auto& [k, v] : r->GetItems()) loaded.push_back(k + "=" + v);
    std::vector<std::string> expected = {"Name=first"};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    expected.push_back("Name=third");
    EXPECT_EQ(loaded, expected) << c.name;
  }
  // Only damaged lines: the load fails, and says so.
  WriteFile(File(), kEmptyV1 + "CRC=1,Name=first,\n");
  auto file = Open();
  EXPECT_FALSE(file->Load());
  EXPECT_TRUE(file->IsEmpty());
}

TEST_F(RecordFileTest, ANewerVersionLoadsRefusesAppendsAndKeepsItsVersion) {
  const std::string content = kEmptyV2 + "CRC=3792553581,Name=first,\n";
  WriteFile(File(), content);
  auto file = Open();
  ASSERT_TRUE(file->AddRecord(makeRecord({{"Name", "second"}})));
  EXPECT_FALSE(file->Append());
  EXPECT_EQ(ReadFile(File()), content);
  ASSERT_TRUE(file->Load());
  EXPECT_EQ(file->GetVersion(), "2");
  ASSERT_TRUE(file->AddRecord(makeRecord({{"Name", "second"}})));
  ASSERT_TRUE(file->Save());
  EXPECT_EQ(ReadFile(File()),
            kEmptyV2 + "CRC=3792553581,Name=first,\nCRC=759413356,Name=second,\n");
}

TEST_F(RecordFileTest, AppendRepairsTheHeaderAreaAndCompletesTheLastLine) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string garbage = "not a header" + std::string(243, '#') + "\n";
  const std::vector<Case> cases = {
      {"unreadable header", garbage + "CRC=3792553581,Name=first,\n",
       kEmptyV1 + "CRC=3792553581,Name=first,\nCRC=759413356,Name=second,\n"},
      {"last line without line feed", kEmptyV1 + "CRC=3792553581,Name=first,",
       kEmptyV1 + "CRC=3792553581,Name=first,\nCRC=759413356,Name=second,\n"},
      {"empty file", "", kEmptyV1 + "CRC=759413356,Name=second,\n"},
  };
  for (const Case& c : cases) {
    WriteFile(File(), c.before);
    auto file = Open();
    ASSERT_TRUE(file->AddRecord(makeRecord({{"Name", "second"}})));
    EXPECT_TRUE(file->Append()) << c.name;
    EXPECT_EQ(ReadFile(File()), c.after) << c.name;
  }
  // An unreadable header fails a load, with VADI 10114.
  WriteFile(File(), garbage);
  logger_.texts.clear();
  auto file = Open();
  EXPECT_FALSE(file->Load());
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "10114 ");
}

TEST_F(RecordFileTest, RemoveRecordComparesWholeLines) {
  WriteFile(
      File(),
      kEmptyV1 + "CRC=2241880373,A=1,b=2,\nCRC=3792553581,Name=first,\nCRC=2241880373,A=1,b=2,\n");
  auto file = Open();
  ASSERT_TRUE(file->Load());
  file->RemoveRecord(makeRecord({{"A", "1"}}));
  EXPECT_EQ(file->Count(), 3u);
  file->RemoveRecord(makeRecord({{"a", "1"}, {"B", "2"}}));
  EXPECT_EQ(file->Count(), 3u) << "keys differ in case: another line";
  file->RemoveRecord(makeRecord({{"b", "2"}, {"A", "1"}}));
  EXPECT_EQ(Lines(*file),
            (std::vector<std::string>{"CRC=3792553581,Name=first,", "CRC=2241880373,A=1,b=2,"}));
}

// A folder in memory where there is one: every append is synced, and this
// test is about appenders sharing the file, not about the disk.
class MemoryFolder {
 public:
  MemoryFolder() {
    std::string name = "/dev/shm/record-file-test-XXXXXX";
    if (mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~MemoryFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(RecordFileTest, ProcessesAppendingTogetherLoseNoLine) {
  constexpr int kProcesses = 8;
  constexpr int kAppends = 500;
  const MemoryFolder memory;
  fileFolder_ = memory.path();
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      csl::RecordFile file(File(), std::make_shared<LineFactory>());
      int rc = file.InitializeLock() ? 0 : 1;
      for (int i = 0; i < kAppends && rc == 0; ++i) {
        file.Reset();
        file.AddRecord(
            makeRecord({{"Process", std::to_string(p)}, {"Sequence", std::to_string(i)}}));
        if (!file.Append()) rc = 2;
      }
      _exit(rc);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string content = ReadFile(File());
  EXPECT_EQ(content.compare(0, 256, kEmptyV1), 0);
  auto file = Open();
  ASSERT_TRUE(file->Load());
  ASSERT_EQ(file->Count(), static_cast<size_t>(kProcesses * kAppends));
  std::set<std::string> seen;
  for (const auto& r : file->Records())
    seen.insert(*r->FindValue("Process") + "/" + *r->FindValue("Sequence"));
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kAppends));
  EXPECT_EQ(logger_.texts.size(), 0u);
}

namespace {
// Waits until the child reports on the pipe that it stopped, then kills it.
void KillWhenStopped(int fds[2], pid_t pid) {
  close(fds[1]);  // a child that ends without stopping ends the read
  char c = 0;
  const ssize_t got = read(fds[0], &c, 1);
  close(fds[0]);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_EQ(got, 1) << "the child did not stop where expected";
  EXPECT_TRUE(WIFSIGNALED(status));
}

int g_savePipe = -1;
void stopBeforeReplace() {
  char c = 's';
  if (write(g_savePipe, &c, 1) != 1) _exit(3);
  for (;;) pause();
}
}  // namespace

TEST_F(RecordFileTest, AProcessKilledDuringASaveLeavesTheOldFileLoadable) {
  const std::string old = kEmptyV1 + "CRC=3792553581,Name=first,\nCRC=759413356,Name=second,\n";
  WriteFile(File(), old);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    g_savePipe = fds[1];
    formats::testing::ScopedBeforeReplaceHook hook(stopBeforeReplace);
    csl::RecordFile file(File(), std::make_shared<LineFactory>());
    if (!file.InitializeLock() || !file.Load()) _exit(1);
    file.PopFront();
    for (int i = 0; i < 1000; ++i)
      file.AddRecord(makeRecord({{"Name", "new" + std::to_string(i)}}));
    file.Save();
    _exit(2);
  }
  KillWhenStopped(fds, pid);

  EXPECT_EQ(ReadFile(File()), old);
  auto file = Open();
  // The killed saver held the mutex: the next one gets it abandoned.
  EXPECT_EQ(file->GetMutex()->lock(), csl::kWaitAbandoned);
  file->GetMutex()->unlock();
  ASSERT_TRUE(file->Load());
  EXPECT_EQ(Lines(*file),
            (std::vector<std::string>{"CRC=3792553581,Name=first,", "CRC=759413356,Name=second,"}));
}

namespace {
int g_appendPipe = -1;
void stopAfterAppendWrite() {
  char c = 'w';
  if (write(g_appendPipe, &c, 1) != 1) _exit(3);
  for (;;) pause();
}

// A batch of records whose lines together span several pages.
void addBatch(csl::RecordFile& file, int batch, int records) {
  for (int i = 0; i < records; ++i)
    file.AddRecord(makeRecord(
        {{"Batch", std::to_string(batch)}, {"Item", std::to_string(i) + std::string(60, 'x')}}));
}

// Limits the size of the files this process writes: writes beyond the limit
// fail as on a full disk.
void limitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
}

int waitStatus(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}
}  // namespace

TEST_F(RecordFileTest, AnAppendKilledBeforeItsSyncLeavesTheOldContentOrTheWholeBatch) {
  const std::string old = kEmptyV1 + "CRC=3792553581,Name=first,\n";
  struct Case {
    const char* name;
    rlim_t fileSizeLimit;  // 0: none
    bool batchKept;
  };
  const Case cases[] = {
      {"the whole batch was written", 0, true},
      {"a part of the batch was written", old.size() + 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(File(), old);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      g_appendPipe = fds[1];
      csl::record_file_testing::setAfterAppendWriteHook(stopAfterAppendWrite);
      if (c.fileSizeLimit != 0) limitFileSize(c.fileSizeLimit);
      csl::RecordFile file(File(), std::make_shared<LineFactory>());
      if (!file.InitializeLock()) _exit(1);
      addBatch(file, 1, 200);
      file.Append();
      _exit(2);
    }
    KillWhenStopped(fds, pid);
    ASSERT_GT(ReadFile(File()).size(), old.size()) << "the crash left bytes of the batch";

    auto file = Open();
    file->GetMutex()->lock();  // abandoned by the killed appender
    file->GetMutex()->unlock();
    ASSERT_TRUE(file->Load());
    EXPECT_EQ(file->Count(), c.batchKept ? 201u : 1u);
    const std::string content = ReadFile(File());
    EXPECT_EQ(content.substr(0, old.size()), old);
    if (!c.batchKept) {
      EXPECT_EQ(content, old);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing is left beside the file";
  }
}

TEST_F(RecordFileTest, AppendersKilledAtRandomLeaveOnlyWholeBatches) {
  constexpr int kTrials = 12;
  constexpr int kRecords = 150;
  std::mt19937 random(std::random_device{}());
  WriteFile(File(), kEmptyV1);
  int batches = 0;  // whole batches in the file so far
  for (int trial = 0; trial < kTrials; ++trial) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      csl::RecordFile file(File(), std::make_shared<LineFactory>());
      if (!file.InitializeLock()) _exit(1);
      for (int batch = batches;; ++batch) {
        file.Reset();
        addBatch(file, batch, kRecords);
        if (!file.Append()) _exit(2);
        char c = 'a';
        if (write(fds[1], &c, 1) != 1) _exit(3);
      }
    }
    close(fds[1]);
    // Acknowledged appends read before the kill: 0 to 2.
    const int acknowledged = static_cast<int>(random() % 3);
    for (int i = 0; i < acknowledged; ++i) {
      char c = 0;
      ASSERT_EQ(read(fds[0], &c, 1), 1);
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(waitStatus(pid)));

    auto file = Open();
    file->GetMutex()->lock();
    file->GetMutex()->unlock();
    ASSERT_TRUE(file->Load());
    ASSERT_EQ(file->Count() % kRecords, 0u) << "trial " << trial << ": a part of a batch";
    const int now = static_cast<int>(file->Count() / kRecords);
    // The child may be ahead of the acknowledgements read so far.
    EXPECT_GE(now, batches + acknowledged) << "trial " << trial;
    int index = 0;
    for (const auto& r : file->Records()) {
      ASSERT_EQ(*r->FindValue("Batch"), std::to_string(index / kRecords)) << "trial " << trial;
      ++index;
    }
    batches = now;
  }
}

TEST_F(RecordFileTest, AFailedAppendCutsTheFileBackToItsOldLength) {
  const std::string old = kEmptyV1 + "CRC=3792553581,Name=first,";  // last line unfinished
  WriteFile(File(), old);
  const pid_t pid = fork();
  if (pid == 0) {
    limitFileSize(old.size() + 3000);
    csl::RecordFile file(File(), std::make_shared<LineFactory>());
    if (!file.InitializeLock()) _exit(1);
    addBatch(file, 1, 200);
    _exit(file.Append() ? 2 : 0);
  }
  const int status = waitStatus(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the append reports failure";
  EXPECT_EQ(ReadFile(File()), old);
  EXPECT_FALSE(std::filesystem::exists(File() + ".appending"));

  auto file = Open();
  ASSERT_TRUE(file->AddRecord(makeRecord({{"Name", "second"}})));
  ASSERT_TRUE(file->Append());
  EXPECT_EQ(ReadFile(File()), old + "\nCRC=759413356,Name=second,\n");
}

TEST_F(RecordFileTest, NumbersAndMissingItems) {
  struct Case {
    std::string text;
    bool ok;
    int64_t value;
  };
  const std::vector<Case> cases = {
      {"", true, 0},
      {"  42abc", true, 42},
      {"-7", true, -7},
      {"x1", false, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 99;
    EXPECT_EQ(csl::stringToInteger(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  auto record = makeRecord({{"Version", "1"}});
  EXPECT_EQ(record->GetValueString("VERSION"), "1");
  try {
    record->GetValueString("Missing");
    ADD_FAILURE();
  } catch (VError* error) {
    auto* i18n = dynamic_cast<VI18NError*>(error);
    ASSERT_NE(i18n, nullptr);
    EXPECT_EQ(i18n->GetMessage()->GetNumber(), 8821);
    delete error;
  }
}

}  // namespace record_file_test
