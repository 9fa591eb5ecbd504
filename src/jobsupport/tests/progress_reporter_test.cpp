#include "jobsupport/progress_reporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "csl/agent_hooks.h"
#include "csl/testing/temp_folder_test.h"
#include "formats/interprocess_mutex.h"
#include "jobsupport/process_index.h"
#include "patterns/testing/fake_clock.h"

namespace progress_reporter_test {

using csl::ProcessManager;
using csl::ProgressReporter;
using patterns::testing::At;

class UpdateFrequencyValue : public csl::TaskDataAccess {
 public:
  explicit UpdateFrequencyValue(std::string value) : value_(std::move(value)) {}
  std::string getStdString(int key) const override { return key == 111 ? value_ : ""; }
  bool stackEmpty() const override { return false; }
  bool bottomIsGlobal() const override { return true; }
  bool topIsGlobal() const override { return true; }

 private:
  std::string value_;
};

class ProgressReporterTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    static std::atomic<int> counter{0};
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
    settings_.indexName = "/ostravel-progress-test-" + tag;
    settings_.mutexName = "ostravel-progress-test-mutex-" + tag;
    index_ = std::make_unique<ProcessManager>(settings_);
    index_->SetClock([this] { return clock_.UniversalNow(); });
    index_->initialize();
    entry_ = index_->addProcess(getpid());
    ASSERT_TRUE(entry_);
  }
  void TearDown() override {
    entry_.reset();
    index_.reset();
    shm_unlink(settings_.indexName.c_str());
    shm_unlink(csl::InterprocessMutex::SharedObjectName(settings_.mutexName).c_str());
    TempFolderTest::TearDown();
  }
  ProgressReporter& progress() { return entry_->Progress(); }

  csl::ProcessIndexSettings settings_;
  patterns::testing::FakeClock clock_{At(2026, 3, 1, 12, 0, 0)};
  std::unique_ptr<ProcessManager> index_;
  std::unique_ptr<csl::ProcessEntry> entry_;
};

TEST_F(ProgressReporterTest, FieldsLandAtTheirOffsetsForOtherProcesses) {
  ProgressReporter& p = progress();
  EXPECT_EQ(ProgressReporter::Current(), &p);
  const std::string name = "C:\\\\data\\\\file.vhdx";
  p.startObject(&name, 'B', 0x100000002ULL);
  EXPECT_FALSE(p.addObjectProgress(0x1FFFFFFFFULL));  // beyond the size: clipped
  p.addTotalBytes(0x300000004ULL);
  p.addTotalObjects(7);
  p.setAuxValue(0x0000000500000006ULL);
  p.setStatusText("working", false);
  ASSERT_TRUE(p.setExtraTexts("n", "long", "v", 9));
  p.requestAbort();
  EXPECT_TRUE(p.addObjectProgress(1));

  int slot = 0;
  while (index_->ProcessSlot(slot) != entry_->Slot()) ++slot;
  const std::string script =
      "import mmap, struct, sys\n"
      "f = open(sys.argv[1], 'rb')\n"
      "m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)\n"
      "b = 379384 + int(sys.argv[2]) * 14056 + 2760\n"
      "t = lambda o: m[b + o:b + o + 600].split(b'\\0')[0].decode()\n"
      "print(t(0), struct.unpack('<IIIII', m[b + 516:b + 536]), "
      "struct.unpack('<IIIQII', m[b + 792:b + 820]), m[b + 820], "
      "t(6043), t(922), t(6107), m[b + 6171])\n";
  std::ofstream(path("record.py")) << script;
  std::string out;
  FILE* pipe = popen(("/usr/bin/python3 " + path("record.py") + " /dev/shm" + settings_.indexName +
                      " " + std::to_string(slot))
                         .c_str(),
                     "r");
  ASSERT_TRUE(pipe);
  char buffer[1024];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  EXPECT_EQ(out, "C:\\\\data\\\\file.vhdx (66, 2, 1, 2, 1) (7, 4, 3, 0, 5, 6) 1 n long v 9\n");
  std::string status;
  uint64_t bytes = 0, safeset = 0;
  uint32_t objects = 0;
  p.getTotals(status, bytes, objects, safeset);
  EXPECT_NE(status.find("8132"), std::string::npos) << status;
}

TEST_F(ProgressReporterTest, TextsOverTheirFieldsAreRefusedOrKeptBounded) {
  ProgressReporter& p = progress();
  struct Case {
    size_t name, longText, value;
    bool stored;
  };
  const Case cases[] = {
      {63, 5120, 63, true}, {64, 1, 1, false}, {1, 5121, 1, false}, {1, 1, 64, false}};
  ASSERT_TRUE(p.setExtraTexts("a", "b", "c", 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.name) + "/" + std::to_string(c.longText));
    EXPECT_EQ(p.setExtraTexts(std::string(c.name, 'n'), std::string(c.longText, 'l'),
                              std::string(c.value, 'v'), 2),
              c.stored);
    std::string name, longText, value;
    uint8_t byte = 0;
    p.getExtraTexts(name, longText, value, byte);
    EXPECT_EQ(longText.size(), c.stored ? c.longText : 5120u);
  }
  // The additional text: empty keeps the earlier one, 256 fill the field.
  p.setAdditionalText("first");
  p.setAdditionalText("");
  std::string text;
  p.getAdditionalText(text);
  EXPECT_EQ(text, "first");
  p.setAdditionalText(std::string(300, 'x'));
  p.getAdditionalText(text);
  EXPECT_EQ(text, std::string(256, 'x'));
}

TEST_F(ProgressReporterTest, AStickyStatusHoldsUntilUnlockedAndResetKeepsTheName) {
  ProgressReporter& p = progress();
  p.setStatusText("fixed", true);
  p.setStatusText("other", false);
  p.clearStatusMessage();
  EXPECT_STREQ(p.getStatusMessage(), "fixed");
  p.unlockStatusMessage();
  p.setStatusText(std::string(300, 's'), false);
  EXPECT_EQ(std::string(p.getStatusMessage()), std::string(255, 's'));

  const std::string name = "kept";
  p.setConsoleOutput(false);
  p.startObject(&name, 1, 10);
  p.addObjectProgress(4);
  p.reset();
  std::string got;
  uint32_t status = 9;
  uint64_t size = 9, done = 9;
  p.getObjectProgress(got, status, size, done);
  EXPECT_EQ(got, "kept");
  EXPECT_EQ(status + size + done, 0u);
  EXPECT_STREQ(p.getStatusMessage(), "");
}

TEST(ProgressUpdateFrequency, OnlyValuesInRangeAreTaken) {
  const std::pair<const char*, int> cases[] = {{"", 1024},       {"319", 1024},   {"320", 320},
                                               {"10240", 10240}, {"10241", 1024}, {"x", 1024}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    csl::installTaskDataAccess(std::make_shared<UpdateFrequencyValue>(text));
    EXPECT_EQ(ProgressReporter::ReadUpdateFrequency(), expected);
  }
  csl::installTaskDataAccess(nullptr);
}

// A child on its own terminal: the parent reads what the reporter draws.
TEST_F(ProgressReporterTest, ThePercentLineComesAtTheFifthUpdateASecondApart) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) _exit(1);
    ProgressReporter& p = progress();
    p.setConsoleOutput(true);
    const std::string name = "disk.vhdx";
    p.startObject(&name, 1, 200);
    p.addObjectProgress(10);  // the object's first update
    for (int i = 1; i <= 5; ++i) {
      if (i == 5) {
        if (write(tty, "<5>", 3) != 3) _exit(2);
      }
      clock_.Set(At(2026, 3, 1, 12, 0, i));
      p.addObjectProgress(10);
    }
    close(tty);
    _exit(0);
  }
  std::string out;
  char buffer[512];
  ssize_t n;
  while ((n = read(master, buffer, sizeof(buffer))) > 0) out.append(buffer, n);
  close(master);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto marker = out.find("<5>");
  ASSERT_NE(marker, std::string::npos) << out;
  EXPECT_EQ(out.find('%'), out.find("%30 ", marker)) << out;
  EXPECT_NE(out.find("disk.vhdx"), std::string::npos);
}

TEST(ProgressReporterUnbound, OperationsWithoutARecordThrow) {
  ProcessManager index;  // never initialised
  ProgressReporter p(&index);
  EXPECT_STREQ(p.getStatusMessage(), "");
  try {
    p.setAuxValue(1);
    ADD_FAILURE() << "no error";
  } catch (VI18NError* error) {
    delete error;
  }
}

}  // namespace progress_reporter_test
