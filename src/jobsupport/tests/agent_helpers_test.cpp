#include "jobsupport/agent_helpers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/testing/temp_folder_test.h"
#include "formats/interprocess_mutex.h"
#include "jobsupport/process_index.h"
#include "platform/global_atoms.h"
#include "platform/processor_count.h"
#include "platform/service_control.h"
#include "platform/testing/temp_folder.h"
#include "system/helpers/dll_binders.h"

namespace agent_helpers_test {

using Clock = std::chrono::steady_clock;

TEST(ConditionalWaitTest, StopEndsAWaitForGoodAndInterruptOnlyOnce) {
  csl::ConditionalWait wait;
  EXPECT_TRUE(wait.Wait(0));
  wait.Interrupt();  // nobody waits: no later effect
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = wait.Wait(3600) ? 1 : 0; });
  // An Interrupt before the waiter entered passes it by: repeat until one
  // reaches it. Each returns only once no waiter is left.
  while (result == -1) wait.Interrupt();
  waiter.join();
  EXPECT_EQ(result, 1);

  result = -1;
  const auto start = Clock::now();
  std::thread stopped([&] { result = wait.Wait(3600) ? 1 : 0; });
  wait.Stop();
  stopped.join();
  EXPECT_EQ(result, 0);
  // Woken by the stop, not by the hour running out (no tighter bound: a
  // loaded machine may be slow to schedule the thread).
  EXPECT_LT(Clock::now() - start, std::chrono::minutes(10));
  EXPECT_FALSE(wait.Wait(3600));
  EXPECT_TRUE(wait.IsStopped());
}

class HashSignatureTest : public csl::testing::TempFolderTest {};

TEST_F(HashSignatureTest, TheDigestIsSha256sumInUpperCase) {
  for (size_t size : {size_t{0}, size_t{1048576}, size_t{1048577}}) {
    SCOPED_TRACE(size);
    const std::string file = path("data" + std::to_string(size));
    {
      std::ofstream out(file, std::ios::binary);
      for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 7919) >> 3));
    }
    std::string expected;
    FILE* pipe = popen(("sha256sum " + file).c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[256] = {};
    ASSERT_TRUE(fgets(line, sizeof(line), pipe));
    pclose(pipe);
    expected.assign(line, 64);
    std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
    csl::HashSignature signature(std::make_shared<csl::SHA256>());
    std::string hash;
    ASSERT_TRUE(signature.GetFileHash(file, hash));
    EXPECT_EQ(hash, expected);
  }
  csl::HashSignature signature(std::make_shared<csl::SHA256>());
  std::string hash = "unchanged";
  EXPECT_FALSE(signature.GetFileHash(path("missing"), hash));
  EXPECT_EQ(hash, "unchanged");
}

TEST(CpuUtilizationTest, BusyLoopsOnEveryCoreShowAsLoad) {
  // The load is the machine's: a process pinned to fewer processors (taskset,
  // a container's quota) cannot keep every one busy.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0 && platform::UsableProcessorCount() < static_cast<unsigned>(online))
    GTEST_SKIP() << "this process may use fewer processors than the machine has";
  csl::CPUUtilization cpu;
  ASSERT_TRUE(cpu.Initialize());
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> spinners;
  // Each spins until it has used 300 ms of processor time: work, not waiting.
  for (unsigned i = 0; i < cores; ++i)
    spinners.emplace_back([] {
      timespec used{};
      volatile uint64_t sink = 0;
      do {
        for (int k = 0; k < 100000; ++k) sink = sink + k;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
      } while (used.tv_sec * 1000 + used.tv_nsec / 1000000 < 300);
    });
  for (auto& t : spinners) t.join();
  float percent = 0;
  ASSERT_TRUE(cpu.ObtainUtilizationSinceLastCall(percent));
  EXPECT_GT(percent, 50.0f);
  EXPECT_LE(percent, 100.0f);
  csl::CPUUtilization broken("/nonexistent/stat");
  EXPECT_FALSE(broken.Initialize());
}

class AtomTest : public csl::testing::TempFolderTest {};

// Atoms go through the kernel32 binder to the installed folder, as the
// upgrade code reaches them.
TEST_F(AtomTest, AnAddedAtomIsFoundAndAFreshFolderHasNone) {
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  const auto previous = platform::SetGlobalAtomStore(nullptr);
  const Kernel32DLL& kernel32 = Kernel32DLL::instance();
  ASSERT_TRUE(kernel32.GlobalAddAtomA);
  csl::GlobalAtomTable table;
  ASSERT_TRUE(table.Initialize());
  bool exists = true;
  // No store installed: the question cannot be answered.
  EXPECT_FALSE(table.CheckAtomExists("RestartPending", exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(platform::GetLastError(), 120);
  EXPECT_EQ(csl::testing::LoggedNumbers(logger), std::to_string(msg::kOperationFailedWith) + " ");
  logger.texts.clear();

  csl::InstallGlobalAtoms(path("atoms"));
  EXPECT_TRUE(table.CheckAtomExists("RestartPending", exists));
  EXPECT_FALSE(exists);
  const platform::exports::Atom atom = kernel32.GlobalAddAtomA("RestartPending");
  EXPECT_GE(atom, 0xC000);
  for (const char* name : {"RestartPending", "restartPENDING"}) {
    EXPECT_TRUE(table.CheckAtomExists(name, exists));
    EXPECT_TRUE(exists) << name;
    EXPECT_EQ(kernel32.GlobalFindAtomA(name), atom) << name;
  }
  for (const char* name : {"../x/y", "Restart"}) {
    EXPECT_TRUE(table.CheckAtomExists(name, exists));
    EXPECT_FALSE(exists) << name;
  }
  EXPECT_TRUE(logger.texts.empty());

  struct Case {
    const char* what;
    std::string folder;
    std::string name;
    int error;
  };
  platform::testing::Put(path("file"), "");
  const Case cases[] = {
      {"a folder that cannot be read", path("file") + "/atoms", "RestartPending", 31},
      {"an empty name", path("atoms"), "", 87},
      {"a name beyond 255 characters", path("atoms"), std::string(256, 'a'), 87},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logger.texts.clear();
    csl::InstallGlobalAtoms(c.folder);
    EXPECT_EQ(kernel32.GlobalAddAtomA(c.name.c_str()), 0);
    EXPECT_EQ(platform::GetLastError(), c.error);
    EXPECT_FALSE(table.CheckAtomExists(c.name, exists));
    EXPECT_FALSE(exists);
    EXPECT_EQ(csl::testing::LoggedNumbers(logger), std::to_string(msg::kOperationFailedWith) + " ");
  }
  platform::SetGlobalAtomStore(previous);
}

class ActivityProbe : public csl::AgentActivity {
 public:
  explicit ActivityProbe(csl::ProcessManager& index) : index_(index) {}
  csl::ProcessManager& processIndex() override { return index_; }

 private:
  csl::ProcessManager& index_;
};

TEST_F(AtomTest, TheAgentIsActiveWhileARecordedJobLives) {
  csl::ProcessIndexSettings settings;
  settings.indexName = "/ostravel-activity-test-" + std::to_string(getpid());
  settings.mutexName = "ostravel-activity-test-mutex-" + std::to_string(getpid());
  {
    csl::ProcessManager index(settings);
    ActivityProbe probe(index);  // initialises the index itself
    bool active = true;
    ASSERT_TRUE(probe.IsActive(active));
    EXPECT_FALSE(active);
    auto entry = index.addProcess(getpid());
    ASSERT_TRUE(entry);
    ASSERT_TRUE(probe.IsActive(active));
    EXPECT_TRUE(active);
  }
  shm_unlink(settings.indexName.c_str());
  shm_unlink(csl::InterprocessMutex::SharedObjectName(settings.mutexName).c_str());
}

}  // namespace agent_helpers_test
