#include "jobsupport/process_index.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "csl/testing/temp_folder_test.h"
#include "formats/interprocess_mutex.h"
#include "jobsupport/progress_reporter.h"
#include "patterns/testing/error_test_util.h"
#include "patterns/testing/fake_clock.h"
#include "platform/testing/child_process.h"

namespace process_index_test {

using csl::ProcessManager;
using patterns::testing::At;
using platform::testing::ExitStatus;
using platform::testing::ForkChild;
using platform::testing::Pipe;

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Appends one line per failed job to "events.unsent".
class LineNotifier : public csl::FailedJobNotifier {
 public:
  explicit LineNotifier(std::string path) : path_(std::move(path)) {}
  bool AppendFailedJobEvent(const csl::FailedJobFacts& facts) override {
    std::ofstream out(path_, std::ios::app);
    out << "JobEvent " << facts.processId << ' ' << facts.taskName << ' ' << facts.agentId << ' '
        << facts.eventGuid << '\n';
    return static_cast<bool>(out);
  }

 private:
  std::string path_;
};

class ProcessIndexTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    static std::atomic<int> counter{0};
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
    settings_.indexName = "/ostravel-index-test-" + tag;
    settings_.mutexName = "ostravel-index-test-mutex-" + tag;
  }
  void TearDown() override {
    csl::SetFailedJobNotifier(nullptr);
    shm_unlink(settings_.indexName.c_str());
    shm_unlink(csl::InterprocessMutex::SharedObjectName(settings_.mutexName).c_str());
    TempFolderTest::TearDown();
  }
  std::unique_ptr<ProcessManager> open() {
    auto manager = std::make_unique<ProcessManager>(settings_);
    manager->SetClock([this] { return clock_.UniversalNow(); });
    manager->initialize();
    return manager;
  }
  std::string shmPath() const { return "/dev/shm" + settings_.indexName; }
  // Every slot taken by this process's thread, which is alive.
  void fillWithLiveThreads(ProcessManager& index) {
    const int tid = static_cast<int>(syscall(SYS_gettid));
    for (int i = 0; i < csl::kProcessSlots; ++i) {
      index.ProcessSlot(i)->procPID = getpid();
      index.ProcessSlot(i)->tpid = tid;
    }
  }

  csl::ProcessIndexSettings settings_;
  patterns::testing::FakeClock clock_{At(2026, 3, 1, 12, 0, 0)};
};

TEST_F(ProcessIndexTest, ANewBlockHasTheLayoutOtherProcessesRead) {
  auto index = open();
  const std::string script =
      "import mmap, os, struct, sys\n"
      "p = sys.argv[1]\n"
      "f = open(p, 'r+b')\n"
      "m = mmap.mmap(f.fileno(), 0)\n"
      "print(len(m), struct.unpack('<IIIIiiB', m[0:25]))\n"
      "bad = [i for i in range(300) if struct.unpack('<i', m[379384 + i * 14056:][:4])[0] != -1]\n"
      "print('free', bad, oct(os.stat(p).st_mode & 0o777))\n";
  std::ofstream(path("layout.py")) << script;
  EXPECT_EQ(run("/usr/bin/python3 " + path("layout.py") + " " + shmPath()),
            "4596184 (3735928559, 4, 4596184, 0, 0, 300, 1)\nfree [] 0o600\n");
}

TEST_F(ProcessIndexTest, AnotherProcessSeesSlotsAndItsAbandonedLockIsTaken) {
  auto index = open();
  Pipe held;
  Pipe never;
  const pid_t child = ForkChild([&] {
    ProcessManager own(settings_);
    own.initialize();
    auto entry = own.addProcess(4242);
    if (!entry) return 1;
    csl::PROCESS_INFO info{};
    entry->get(info);
    std::snprintf(info.taskName, sizeof(info.taskName), "%s", "nightly");
    info.state = csl::kProcessLaunch;
    entry->set(info);
    own.GlobalLock().Lock();
    held.Send('h');
    never.Receive();
    return 0;
  });
  ASSERT_EQ(held.Receive(), 'h');
  EXPECT_FALSE(index->GlobalLock().TryLock(0));
  ASSERT_EQ(kill(child, SIGKILL), 0);
  EXPECT_EQ(ExitStatus(child), 200 + SIGKILL);
  // The holder died: the lock is ours at once.
  ASSERT_TRUE(index->GlobalLock().TryLock(1000));
  index->GlobalLock().Unlock();

  auto entry = index->findProcess(4242);
  ASSERT_TRUE(entry);
  csl::PROCESS_INFO info{};
  ASSERT_TRUE(entry->get(info));
  EXPECT_STREQ(info.taskName, "nightly");
  EXPECT_EQ(info.state, csl::kProcessLaunch);
  EXPECT_EQ(info.operation, csl::kNoOperation);
}

TEST_F(ProcessIndexTest, AnExistingBlockWithAnotherLayoutIsRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    const char* parameter;
  };
  const Case cases[] = {
      {"magic", 0, 0x12345678, "4 12345678"},
      {"version", 4, 3, "3 deadbeef"},
      {"slot count", 20, 5000, "4 deadbeef"},
      {"region size", 8, 4096, "4 deadbeef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto index = open();
    std::memcpy(reinterpret_cast<uint8_t*>(index->Header()) + c.offset, &c.value, 4);
    ProcessManager second(settings_);
    const auto error = patterns::testing::CatchError([&] { second.initialize(); });
    EXPECT_EQ(error.number, msg::kProcessIndexHeaderWrong);
    EXPECT_EQ(error.params, std::vector<std::string>{c.parameter});
    EXPECT_FALSE(second.isInitialized());
    // Refused, not rebuilt: the other process's bytes stay.
    uint32_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<uint8_t*>(index->Header()) + c.offset, 4);
    EXPECT_EQ(stored, c.value);
    // Mended, a later initialize of the same object works.
    const csl::PROCESS_INDEX_HEADER good{0xDEADBEEF, 4, 4596184, 0, 0, 300, 1, {}};
    std::memcpy(reinterpret_cast<uint8_t*>(index->Header()) + c.offset,
                reinterpret_cast<const uint8_t*>(&good) + c.offset, 4);
    second.initialize();
    EXPECT_TRUE(second.isInitialized());
    index.reset();
    shm_unlink(settings_.indexName.c_str());
  }
}

TEST(ExistingIndexRule, AnotherVersionIsNeverRebuiltAndOursOnlyWhenNobodyUsesIt) {
  using Action = csl::ExistingIndexAction;
  const csl::PROCESS_INDEX_HEADER good{0xDEADBEEF, 4, 4596184, 0, 0, 300, 1, {}};
  struct Case {
    const char* what;
    bool headerReadable;
    uint32_t magic;
    uint32_t version;
    uint32_t regionSize;
    int32_t slots;
    bool sizeRight;
    bool openElsewhere;
    bool registeredAlive;
    Action action;
  };
  const Case cases[] = {
      {"healthy", true, 0xDEADBEEF, 4, 4596184, 300, true, false, false, Action::kKeep},
      {"healthy, in use", true, 0xDEADBEEF, 4, 4596184, 300, true, true, true, Action::kKeep},
      // Job engines take no flock: another version is theirs, whoever holds it.
      {"other version", true, 0xDEADBEEF, 5, 4596184, 300, true, false, false, Action::kRefuse},
      {"other magic", true, 0x12345678, 4, 4596184, 300, true, false, false, Action::kRefuse},
      {"zero header", true, 0, 0, 0, 0, true, false, false, Action::kRefuse},
      {"no header", false, 0, 0, 0, 0, false, false, false, Action::kRefuse},
      {"region size", true, 0xDEADBEEF, 4, 4096, 300, true, false, false, Action::kRebuild},
      {"slot count", true, 0xDEADBEEF, 4, 4596184, 5000, true, false, false, Action::kRebuild},
      {"block size", true, 0xDEADBEEF, 4, 4596184, 300, false, false, false, Action::kRebuild},
      {"slot count, a registered process lives", true, 0xDEADBEEF, 4, 4596184, 5000, true, false,
       true, Action::kRefuse},
      {"block size, open elsewhere", true, 0xDEADBEEF, 4, 4596184, 300, false, true, false,
       Action::kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    csl::ExistingIndexFacts facts;
    facts.headerReadable = c.headerReadable;
    facts.header = good;
    facts.header.magicNum = c.magic;
    facts.header.version = c.version;
    facts.header.regionSize = c.regionSize;
    facts.header.processSlotCount = c.slots;
    facts.sizeRight = c.sizeRight;
    facts.openElsewhere = c.openElsewhere;
    facts.registeredAlive = c.registeredAlive;
    EXPECT_EQ(csl::JudgeExistingIndex(facts), c.action);
  }
}

TEST_F(ProcessIndexTest, ADamagedBlockIsRebuiltOnlyWhenNothingCanBeUsingIt) {
  enum Registered { kNobody, kLive, kDead };
  enum Outcome { kKept, kRebuilt, kRefused };
  struct Case {
    const char* what;
    size_t damage;  // the offset of the damaged field, or one of the two below
    Registered registered;
    bool heldByAnother;
    Outcome outcome;
  };
  constexpr size_t kHealthy = SIZE_MAX;
  constexpr size_t kCutShort = SIZE_MAX - 1;
  const Case cases[] = {
      {"healthy, unused", kHealthy, kDead, false, kKept},
      {"healthy, in use", kHealthy, kLive, true, kKept},
      // Another magic or version is a job engine's block: never rebuilt.
      {"magic, unused", 0, kDead, false, kRefused},
      {"version, unused", 4, kDead, false, kRefused},
      {"version, nobody registered", 4, kNobody, false, kRefused},
      {"region size, registered process gone", 8, kDead, false, kRebuilt},
      {"slot count, registered process gone", 20, kDead, false, kRebuilt},
      {"slot count, nobody registered", 20, kNobody, false, kRebuilt},
      {"cut short, unused", kCutShort, kDead, false, kRebuilt},
      // A live job engine registered in the block holds no flock.
      {"region size, registered process alive", 8, kLive, false, kRefused},
      {"slot count, registered process alive", 20, kLive, false, kRefused},
      {"magic, in use", 0, kDead, true, kRefused},
      {"cut short, in use", kCutShort, kDead, true, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe release;
    pid_t registered = -1;
    if (c.registered != kNobody) {
      registered = ForkChild([&] { return release.Receive() == 'q' ? 0 : 1; });
      if (c.registered == kDead) {
        release.Send('q');
        ASSERT_EQ(ExitStatus(registered), 0);
      }
    }
    auto index = open();
    if (registered > 0) {
      ASSERT_TRUE(index->addProcess(registered));
    }
    Pipe opened;
    Pipe never;
    pid_t holder = -1;
    if (c.heldByAnother) {
      holder = ForkChild([&] {
        ProcessManager own(settings_);
        own.initialize();
        opened.Send('o');
        never.Receive();
        return 0;
      });
      ASSERT_EQ(opened.Receive(), 'o');
    }
    const uint32_t junk = 0x5A5A5A5A;
    if (c.damage == kCutShort) {
      ASSERT_EQ(truncate(shmPath().c_str(), 4096), 0);
    } else if (c.damage != kHealthy) {
      std::memcpy(reinterpret_cast<uint8_t*>(index->Header()) + c.damage, &junk, 4);
    }
    index.reset();

    auto next = std::make_unique<ProcessManager>(settings_);
    if (c.outcome == kRefused) {
      const auto error = patterns::testing::CatchError([&] { next->initialize(); });
      EXPECT_EQ(error.number, msg::kProcessIndexHeaderWrong);
      EXPECT_FALSE(next->isInitialized());
      // Left as it was.
      std::ifstream block(shmPath(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(block)), std::istreambuf_iterator<char>());
      if (c.damage == kCutShort) {
        EXPECT_EQ(bytes.size(), 4096u);
      } else {
        ASSERT_EQ(bytes.size(), size_t{csl::kProcessIndexSize});
        uint32_t stored = 0;
        std::memcpy(&stored, bytes.data() + c.damage, 4);
        EXPECT_EQ(stored, junk);
      }
    } else {
      next->initialize();
      ASSERT_TRUE(next->isInitialized());
      EXPECT_EQ(next->Header()->magicNum, 0xDEADBEEF);
      EXPECT_EQ(next->Header()->processSlotCount, csl::kProcessSlots);
      // A rebuilt block starts empty; a kept one keeps its slots.
      EXPECT_EQ(static_cast<bool>(next->findProcess(registered)), c.outcome == kKept);
    }
    if (registered > 0 && c.registered == kLive) {
      release.Send('q');
      EXPECT_EQ(ExitStatus(registered), 0);
    }
    if (holder > 0) {
      ASSERT_EQ(kill(holder, SIGKILL), 0);
      EXPECT_EQ(ExitStatus(holder), 200 + SIGKILL);
    }
    next.reset();
    shm_unlink(settings_.indexName.c_str());
  }
}

TEST_F(ProcessIndexTest, AJobThatDiesIsFinishedOnceReportedOnceAndFreedAfterItsHour) {
  auto index = open();
  csl::SetFailedJobNotifier(std::make_shared<LineNotifier>(path("events.unsent")));
  const pid_t job = ForkChild([] {
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    return 97;
  });
  auto entry = index->addProcess(job);
  ASSERT_TRUE(entry);
  csl::PROCESS_INFO info{};
  ASSERT_TRUE(entry->get(info));
  info.state = csl::kProcessLaunch;
  info.operation = 1;
  std::snprintf(info.taskName, sizeof(info.taskName), "%s", "Daily");
  std::snprintf(info.eventGuid, sizeof(info.eventGuid), "%s", "guid-1");
  std::snprintf(info.agentId, sizeof(info.agentId), "%s", "agent-7");
  ASSERT_TRUE(entry->set(info));
  EXPECT_EQ(index->activeCount(), 0);
  info.state = csl::kProcessActive;
  ASSERT_TRUE(entry->set(info));
  EXPECT_EQ(index->activeCount(), 1);
  // A late LAUNCH from the management side does not undo the job's ACTIVE.
  info.state = csl::kProcessLaunch;
  std::snprintf(info.taskName, sizeof(info.taskName), "%s", "Other");
  ASSERT_TRUE(entry->set(info));
  ASSERT_TRUE(entry->get(info));
  EXPECT_EQ(info.state, csl::kProcessActive);
  EXPECT_STREQ(info.taskName, "Daily");

  // Alive: a pass changes nothing.
  index->removeExpiredProcesses();
  ASSERT_TRUE(entry->get(info));
  EXPECT_EQ(info.state, csl::kProcessActive);

  ASSERT_EQ(kill(job, SIGKILL), 0);
  // Unreaped, the job is a zombie, which counts as ended.
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, job, &ended, WEXITED | WNOWAIT), 0);
  index->removeExpiredProcesses();
  ASSERT_TRUE(entry->get(info));
  EXPECT_EQ(info.state, 0u);
  isotime expected = At(2026, 3, 1, 13, 0, 0);
  EXPECT_EQ(VDateTime::Compare(&info.expiryTime, &expected), 0);
  EXPECT_EQ(info.flags & csl::kFlagFailedJobNoticeWritten, csl::kFlagFailedJobNoticeWritten);
  EXPECT_EQ(index->activeCount(), 0);
  index->removeExpiredProcesses();
  EXPECT_EQ(index->activeCount(), 0);
  std::ifstream events(path("events.unsent"));
  std::string all((std::istreambuf_iterator<char>(events)), {});
  EXPECT_EQ(all, "JobEvent " + std::to_string(job) + " Daily agent-7 guid-1\n");

  // Within the hour it stays; after it, the next pass frees the slot.
  clock_.Set(At(2026, 3, 1, 13, 0, 0));
  index->removeExpiredProcesses();
  EXPECT_TRUE(index->findProcess(job));
  clock_.Set(At(2026, 3, 1, 13, 0, 1));
  index->removeExpiredProcesses();
  EXPECT_FALSE(index->findProcess(job));
  EXPECT_EQ(ExitStatus(job), 200 + SIGKILL);
}

TEST_F(ProcessIndexTest, SlotsWithUnsafeTaskNamesOrNoNotifierAreNotReported) {
  auto index = open();
  struct Case {
    const char* taskName;
    bool notifier;
  };
  const Case cases[] = {{"../etc/x", true}, {"a/b", true}, {"C:job", true}, {"Daily", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taskName);
    csl::SetFailedJobNotifier(c.notifier ? std::make_shared<LineNotifier>(path("events.unsent"))
                                         : nullptr);
    const pid_t job = ForkChild([] { return 0; });
    ASSERT_EQ(ExitStatus(job), 0);
    auto entry = index->addProcess(job);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->update([&](csl::PROCESS_INFO& info) {
      info.state = csl::kProcessActive;
      std::snprintf(info.taskName, sizeof(info.taskName), "%s", c.taskName);
      std::snprintf(info.eventGuid, sizeof(info.eventGuid), "%s", "g");
      std::snprintf(info.agentId, sizeof(info.agentId), "%s", "a");
    }));
    index->removeExpiredProcesses();
    csl::PROCESS_INFO info{};
    ASSERT_TRUE(entry->get(info));
    EXPECT_EQ(info.flags & csl::kFlagFailedJobNoticeWritten, 0u);
    EXPECT_FALSE(std::ifstream(path("events.unsent")).good());
  }
}

TEST_F(ProcessIndexTest, AFullIndexReclaimsOnlyDeadSlotsAndPrefersTheHighestFree) {
  auto index = open();
  fillWithLiveThreads(*index);
  EXPECT_FALSE(index->addProcess(77777));

  // A dead process in state LAUNCH is never reclaimed.
  index->ProcessSlot(5)->procPID = 0x7ffffff0;
  index->ProcessSlot(5)->tpid = -1;
  index->ProcessSlot(5)->procInfo.state = csl::kProcessLaunch;
  EXPECT_FALSE(index->addProcess(77777));

  // Two free slots: the higher is used.
  csl::resetProcessSlot(*index->ProcessSlot(10));
  csl::resetProcessSlot(*index->ProcessSlot(200));
  auto entry = index->addProcess(77777);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Slot(), index->ProcessSlot(200));
  // The same id again reuses its own slot, reset.
  ASSERT_TRUE(entry->update([](csl::PROCESS_INFO& info) { info.operation = 3; }));
  auto again = index->addProcess(77777);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Slot(), index->ProcessSlot(200));
  EXPECT_EQ(again->Slot()->procInfo.operation, csl::kNoOperation);
}

TEST_F(ProcessIndexTest, OnlyCountedOperationsMoveTheActiveCount) {
  auto index = open();
  struct Step {
    uint32_t operation;
    uint32_t state;
    int32_t count;
  };
  using csl::kProcessActive;
  using csl::kProcessOperatorRequest;
  const std::vector<std::vector<Step>> runs = {
      {{1, kProcessActive, 1},
       {1, kProcessActive | kProcessOperatorRequest, 0},
       {1, kProcessActive | csl::kProcessAnswerGiven, 1},
       {1, 0, 0}},
      {{21, kProcessActive, 1}, {21, kProcessActive, 1}, {21, 0, 0}},
      {{2, kProcessActive, 0}, {2, 0, 0}},
      {{19, kProcessActive, 0}},
  };
  int32_t pid = 5000;
  for (const auto& steps : runs) {
    auto entry = index->addProcess(pid++);
    ASSERT_TRUE(entry);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::to_string(step.operation) + "/" + std::to_string(step.state));
      ASSERT_TRUE(entry->update([&](csl::PROCESS_INFO& info) {
        info.operation = step.operation;
        info.state = step.state;
      }));
      EXPECT_EQ(index->activeCount(), step.count);
    }
  }
}

// Whichever way an active job leaves the index or is found dead, the count
// it added goes with it, and only once.
TEST_F(ProcessIndexTest, AnActiveJobThatEndsWithoutReportingTakesItsCountAlong) {
  auto index = open();
  using csl::kProcessActive;
  using csl::kProcessOperatorRequest;
  const pid_t dead = ForkChild([] { return 0; });
  ASSERT_EQ(ExitStatus(dead), 0);
  struct Case {
    const char* what;
    int32_t pid;
    uint32_t state;
    bool ended;  // an end time set by the job
    std::function<void(ProcessManager&, int32_t)> leave;
  };
  const auto pass = [](ProcessManager& m, int32_t) { m.removeExpiredProcesses(); };
  const std::vector<Case> cases = {
      {"dead, found by a pass", dead, kProcessActive, false, pass},
      {"dead with an end time, freed by a pass", dead, kProcessActive, true, pass},
      {"dead while waiting on the operator", dead, kProcessActive | kProcessOperatorRequest, false,
       pass},
      {"removed", getpid(), kProcessActive, false,
       [](ProcessManager& m, int32_t pid) { m.removeProcessEntry(pid); }},
      {"its id added again", getpid(), kProcessActive, false,
       [](ProcessManager& m, int32_t pid) { ASSERT_TRUE(m.addProcess(pid)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto entry = index->addProcess(c.pid);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->update([&](csl::PROCESS_INFO& info) {
      info.operation = 1;
      info.state = kProcessActive;
    }));
    ASSERT_TRUE(entry->update([&](csl::PROCESS_INFO& info) {
      info.state = c.state;
      if (c.ended) info.endTime = At(2026, 3, 1, 11, 0, 0);
    }));
    EXPECT_EQ(index->activeCount(), c.state == kProcessActive ? 1 : 0);
    c.leave(*index, c.pid);
    EXPECT_EQ(index->activeCount(), 0);
    index->removeExpiredProcesses();
    EXPECT_EQ(index->activeCount(), 0);
    index->removeProcessEntry(c.pid);
  }
}

// The count follows a job through its states: waiting on the operator gives
// the count up, and a job that ends from a question owes nothing more.
TEST_F(ProcessIndexTest, TheActiveCountFollowsOperatorQuestionsToTheEnd) {
  auto index = open();
  using csl::kProcessActive;
  using csl::kProcessOperatorRequest;
  constexpr uint32_t kWaiting = kProcessActive | kProcessOperatorRequest;
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, int32_t>> steps;  // state written, count after
  };
  const std::vector<Case> cases = {
      {"question, answer, end", {{kProcessActive, 1}, {kWaiting, 0}, {kProcessActive, 1}, {0, 0}}},
      {"ends while waiting", {{kProcessActive, 1}, {kWaiting, 0}, {0, 0}}},
      {"starts with a question", {{kWaiting, 0}, {kProcessActive, 1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto entry = index->addProcess(getpid());
    ASSERT_TRUE(entry);
    for (const auto& [state, count] : c.steps) {
      ASSERT_TRUE(entry->update([&](csl::PROCESS_INFO& info) {
        info.operation = 3;
        info.state = state;
      }));
      EXPECT_EQ(index->activeCount(), count) << "after state " << state;
    }
    index->removeProcessEntry(getpid());
    EXPECT_EQ(index->activeCount(), 0);
  }
}

// The reporter of an entry is bound when the entry is made: it is the
// process's current reporter before anyone asks for it.
TEST_F(ProcessIndexTest, EveryEntryIsMadeWithItsProgressReporterBound) {
  auto index = open();
  struct Case {
    const char* what;
    std::function<std::unique_ptr<csl::ProcessEntry>()> make;
  };
  const std::vector<Case> cases = {
      {"added", [&] { return index->addProcess(6100); }},
      {"found", [&] { return index->findProcess(6100); }},
      {"listed",
       [&] {
         std::vector<std::unique_ptr<csl::ProcessEntry>> list;
         EXPECT_TRUE(index->getProcessList(list, false));
         return list.empty() ? nullptr : std::move(list.back());
       }},
  };
  uint32_t objects = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto entry = c.make();
    ASSERT_TRUE(entry);
    csl::ProgressReporter* current = csl::ProgressReporter::Current();
    EXPECT_EQ(current, &entry->Progress());
    // Bound to the slot: it adds to what the earlier entries' reporters wrote.
    entry->Progress().addTotalObjects(1);
    EXPECT_EQ(entry->Slot()->progress.totalObjects, ++objects);
  }
}

TEST_F(ProcessIndexTest, ActivityEventsMatchByCodeNameAndInstance) {
  auto index = open();
  auto first = index->setActivityEvent(csl::kGlobalConfigUpdated, "", "");
  ASSERT_TRUE(first);
  clock_.Set(At(2026, 3, 1, 12, 5, 0));
  auto again = index->setActivityEvent(csl::kGlobalConfigUpdated, "", "");
  ASSERT_TRUE(again);
  isotime later = At(2026, 3, 1, 12, 5, 0);
  EXPECT_EQ(VDateTime::Compare(&again->Timestamp(), &later), 0);
  // The handle is a copy: a later set does not move it.
  EXPECT_EQ(VDateTime::Compare(&first->Timestamp(), &later), 1);
  ASSERT_TRUE(index->setActivityEvent(csl::kJobConfigUpdated, "A", ""));
  ASSERT_TRUE(index->setActivityEvent(csl::kJobConfigUpdated, "B", ""));
  ASSERT_TRUE(index->setActivityEvent(csl::kJobConfigUpdated, "", ""));
  ASSERT_TRUE(index->setActivityEvent(csl::kUpdateAvailable, "", "x"));
  ASSERT_TRUE(index->setActivityEvent(csl::kUpdateAvailable, "", "y"));
  EXPECT_THROW(index->setActivityEvent(101, "", ""), int);

  struct Query {
    uint32_t code;
    const char* name;
    const char* instance;
    int count;
  };
  const Query queries[] = {
      {0, "", "", 6},
      {csl::kGlobalConfigUpdated, "", "", 1},
      {csl::kJobConfigUpdated, "", "", 3},
      {csl::kJobConfigUpdated, "B", "", 1},
      {csl::kUpdateAvailable, "", "", 1},
      {0, "", "y", 1},
      {csl::kScheduleUpdated, "", "", 0},
  };
  std::vector<std::unique_ptr<csl::ActivityEventEntry>> list;
  for (const Query& q : queries) {
    SCOPED_TRACE(std::to_string(q.code) + q.name + q.instance);
    EXPECT_EQ(index->findActivityEvents(list, q.code, q.name, q.instance), q.count);
    for (const auto& entry : list) {
      if (q.code) {
        EXPECT_EQ(entry->Code(), q.code);
      }
      if (*q.name) {
        EXPECT_EQ(entry->Name(), q.name);
      }
    }
  }
  index->removeActivityEvents("", "");
  EXPECT_EQ(index->findActivityEvents(list, 0, "", ""), 4);
  EXPECT_EQ(index->findActivityEvents(list, csl::kUpdateAvailable, "", ""), 0);
}

TEST_F(ProcessIndexTest, AFullActivityTableReplacesOnlyWhatNobodyTouchedForADay) {
  auto index = open();
  for (int i = 0; i < csl::kActivityEventSlots; ++i)
    ASSERT_TRUE(index->setActivityEvent(csl::kJobConfigUpdated, "job" + std::to_string(i), ""));
  // 24 hours later: nothing is a day old yet, and nothing changes.
  clock_.Set(At(2026, 3, 2, 11, 59, 59));
  EXPECT_FALSE(index->setActivityEvent(csl::kJobConfigUpdated, "new", ""));
  // Listing refreshes what it answers: only job7 stays behind.
  std::vector<std::unique_ptr<csl::ActivityEventEntry>> list;
  for (int i = 0; i < csl::kActivityEventSlots; ++i)
    if (i != 7)
      index->findActivityEvents(list, csl::kJobConfigUpdated, "job" + std::to_string(i), "");
  clock_.Set(At(2026, 3, 2, 13, 0, 0));
  auto entry = index->setActivityEvent(csl::kJobConfigUpdated, "new", "");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Name(), "new");
  EXPECT_EQ(index->ActivitySlot(7)->eventCode, csl::kJobConfigUpdated);
  EXPECT_STREQ(index->ActivitySlot(7)->name, "new");
  EXPECT_EQ(index->findActivityEvents(list, csl::kJobConfigUpdated, "", ""),
            csl::kActivityEventSlots);
}

TEST_F(ProcessIndexTest, TheSchedulerFlagIsSharedAndStartsActive) {
  auto index = open();
  EXPECT_TRUE(index->SchedulerActive());
  EXPECT_FALSE(index->SchedulerActive(false));
  ProcessManager other(settings_);
  other.initialize();
  EXPECT_FALSE(other.SchedulerActive());
  EXPECT_TRUE(other.SchedulerActive(true));
  EXPECT_TRUE(index->SchedulerActive());
}

}  // namespace process_index_test
