#include "coordinator/workers/virtual_machine_status_provider.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "coordinator/workers/tests/status_store_harness.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace status_provider_test {

namespace fs = std::filesystem;

// jq's answer for a filter over a file: its output without the final line
// break, or "jq failed" when jq refuses the file.
std::string jq(const std::string& filter, const std::string& path) {
  const std::string command = "/usr/bin/jq -r '" + filter + "' '" + path + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  if (::pclose(pipe) != 0) return "jq failed";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The store of a service folder: "Data/Hyper-V" below the test's folder.
class StatusStoreTest : public ::testing::Test, public workers_testing::StatusStoreHarness {
 protected:
  std::string file(const std::string& name) { return folder + "/" + name; }
  std::vector<std::string> messages() {
    std::vector<std::string> lines;
    for (const I18NMessage::Message& m : storeLog.Snapshot())
      lines.push_back(std::to_string(m.GetNumber()) + " " + std::to_string(m.GetSeverity()) + " " +
                      (m.GetParameters().empty() ? std::string() : m.GetParameters()[0].GetText()));
    return lines;
  }
};

TEST_F(StatusStoreTest, APairNeverWrittenReadsAsNotRunAndCreatesNoFile) {
  const VirtualMachineStatus status = store.GetStatus("C1", "VM1");
  EXPECT_EQ(status.state, NotRun);
  EXPECT_EQ(status.size, 0);
  EXPECT_TRUE(status.friendlyName.empty());
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(StatusStoreTest, EachStateStampsOnlyItsOwnDate) {
  const std::string stamped = "14-MAR-2026 09:26:53.00 +0000";
  store.SetNameAndWorker("C1", "VM1", "web", "worker1");
  const std::string path = file("C1.VM1.status.cfg");
  const std::string neverStamped = jq(".LastBackupTime", path);
  ASSERT_EQ(jq(".LastBackupAttempt", path), neverStamped);
  ASSERT_NE(neverStamped, stamped);
  struct Row {
    JobState state;
    const char* text;
    std::string attempt;
    std::string completed;
  };
  const std::vector<Row> rows = {
      {InProgress, "InProgress", stamped, neverStamped},
      {Failed, "Failed", neverStamped, neverStamped},
      {Completed, "Completed", neverStamped, stamped},
      {Deferred, "Deferred", neverStamped, neverStamped},
  };
  for (const Row& row : rows) {
    fs::remove(path);
    store.SetNameAndWorker("C1", "VM1", "web", "worker1");
    store.SetState("C1", "VM1", row.state);
    EXPECT_EQ(jq(".State", path), row.text);
    EXPECT_EQ(jq(".LastBackupAttempt", path), row.attempt) << row.text;
    EXPECT_EQ(jq(".LastBackupTime", path), row.completed) << row.text;
    EXPECT_EQ(jq(".FriendlyName + \"/\" + .LastWorker", path), "web/worker1");
  }
  store.SetStateAndSize("C1", "VM1", Completed, -5000000000);
  store.SetTask("C1", "VM1", "T9", "HV_TASK");
  EXPECT_EQ(jq("[.Size, .TaskId, .TaskName] | join(\" \")", path), "-5000000000 T9 HV_TASK");
  const VirtualMachineStatus back = store.GetStatus("C1", "VM1");
  EXPECT_EQ(back.key, "C1");
  EXPECT_EQ(back.size, -5000000000);
  EXPECT_EQ(back.state, Completed);
  EXPECT_EQ(back.lastWorker, "worker1");
}

TEST_F(StatusStoreTest, ACorruptFileReadsAsEmptyWithAWarningUntilTheNextUpdate) {
  platform::testing::Put(file("C1.VM1.status.cfg"), "State = Completed\n");
  const VirtualMachineStatus status = store.GetStatus("C1", "VM1");
  EXPECT_EQ(status.key, "C1");
  EXPECT_EQ(status.state, NotRun);
  const std::vector<std::string> lines = messages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            std::to_string(msg::kFreeText) + " 2 The status file 'C1.VM1.status.cfg' is corrupt.");
  EXPECT_EQ(strategy.Count(), 0u);

  store.SetState("C1", "VM1", Failed);
  EXPECT_EQ(jq(".State", file("C1.VM1.status.cfg")), "Failed");
}

TEST_F(StatusStoreTest, OtherReadFailuresAreHandedOnAndRaised) {
  platform::testing::Put(file("C1.VM1.status.cfg"), R"({"Size": "a lot"})");
  try {
    store.GetStatus("C1", "VM1");
    ADD_FAILURE() << "no error";
  } catch (const VI18NError& e) {
    EXPECT_EQ(e.GetMessage()->GetParameters()[0].GetText(),
              "Failed to load virtual machine status file 'C1.VM1.status.cfg'.");
  }
  EXPECT_EQ(strategy.Count(), 1u);

  patterns::testing::RecordingStrategy failsafeStrategy;
  FailsafeVirtualMachineStatusProvider failsafe(store, failsafeStrategy);
  const VirtualMachineStatus status = failsafe.GetStatus("C1", "VM1");
  EXPECT_EQ(status.key, "");
  EXPECT_EQ(status.state, NotRun);
  EXPECT_EQ(failsafeStrategy.Count(), 1u);

  // A state update never fails towards its caller.
  store.SetState("C1", "VM1", Completed);
  EXPECT_EQ(messages().back(), std::to_string(msg::kFreeText) +
                                   " 3 Failed to set backup status for virtual machine 'VM1'.");
}

TEST_F(StatusStoreTest, EnumeratesOnlyStatusFiles) {
  for (const char* name : {"ABC.vm1.status.cfg", "A.B.C.status.cfg", "ABC.vm1.status.CFG",
                           "readme.txt", "X.status.cfg", ".status.cfg"})
    platform::testing::Put(file(name), "{}");
  std::set<std::pair<std::string, std::string>> pairs;
  for (auto jobs = store.EnumerateJobs(); jobs->MoveNext();)
    pairs.emplace(jobs->Current().jobKey, jobs->Current().virtualMachineKey);
  EXPECT_EQ(pairs, (std::set<std::pair<std::string, std::string>>{{"ABC", "vm1"}, {"A", "B.C"}}));
}

TEST_F(StatusStoreTest, IdsThatAreNoPlainNamesNeverReachTheDisk) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"../x", "VM1"}, {"C1", "../x"}, {"a/b", "VM1"}, {"C1", "a/b"},
      {"", "VM1"},     {"C1", ""},     {"C1", "a\\b"}};
  for (const auto& [computer, machine] : pairs) {
    const VirtualMachineStatus status = store.GetStatus(computer, machine);
    EXPECT_EQ(status.key, computer);
    EXPECT_EQ(status.state, NotRun);
    const std::size_t before = storeLog.Snapshot().size();
    store.SetState(computer, machine, InProgress);
    EXPECT_EQ(storeLog.Snapshot().size(), before + 1) << computer << " " << machine;
    EXPECT_THROW(store.SetTask(computer, machine, "T", "N"), VI18NError);
    EXPECT_THROW(store.SetNameAndWorker(computer, machine, "N", "W"), VI18NError);
  }
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
    entries.push_back(fs::relative(entry.path(), temp.path()).string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Data", "Data/Hyper-V"}));
}

TEST_F(StatusStoreTest, ConcurrentUpdatesOfOnePairNeverUndoEachOther) {
  // The last call of each kind overall is some thread's last, so the file
  // must end with both last values.
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> thrown{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &thrown] {
      for (int i = 0; i < kRounds; ++i) {
        const bool last = i == kRounds - 1;
        store.SetState("C1", "VM1", last ? Deferred : (i % 2 ? InProgress : Failed));
        try {
          store.SetNameAndWorker("C1", "VM1",
                                 last ? "final" : "name" + std::to_string(t * kRounds + i),
                                 "worker" + std::to_string(t));
        } catch (...) {
          ++thrown;
        }
      }
    });
  }
  // Readers take no lock and must still see whole files only.
  std::atomic<bool> writing{true};
  std::thread reader([this, &thrown, &writing] {
    while (writing) {
      try {
        store.GetStatus("C1", "VM1");
      } catch (...) {
        ++thrown;
      }
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  writing = false;
  reader.join();
  EXPECT_EQ(thrown.load(), 0);
  EXPECT_EQ(jq(".State + \" \" + .FriendlyName", file("C1.VM1.status.cfg")), "Deferred final");
  EXPECT_EQ(strategy.Count(), 0u);
}

TEST_F(StatusStoreTest, AWriterKilledAtAnyMomentLeavesOnlyWholeFiles) {
  for (int round = 0; round < 5; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      patterns::testing::RecordingXLog childLog;
      patterns::testing::RecordingStrategy childStrategy;
      VirtualMachineStatusProvider writer(clock, storage, json, childLog, childStrategy);
      for (int i = 0;; ++i) {
        const std::string machine = "VM" + std::to_string(i % 3);
        writer.SetNameAndWorker("C" + std::to_string(round), machine,
                                std::string(200 + i % 300, 'n'), "w");
        writer.SetStateAndSize("C" + std::to_string(round), machine, i % 2 ? InProgress : Completed,
                               i);
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      }
    }
    ::close(ready[1]);
    char mark[8];
    int got = 0;
    while (got < 40) {
      const ssize_t n = ::read(ready[0], mark, sizeof mark);
      ASSERT_GT(n, 0);
      got += static_cast<int>(n);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
  }
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 11 || name.substr(name.size() - 11) != ".status.cfg") continue;
    ++files;
    EXPECT_EQ(jq("has(\"State\") and has(\"FriendlyName\")", entry.path().string()), "true")
        << name;
  }
  EXPECT_GE(files, 5 * 3);
  int listed = 0;
  for (auto jobs = store.EnumerateJobs(); jobs->MoveNext();) ++listed;
  EXPECT_EQ(listed, files);
}

}  // namespace status_provider_test
}  // namespace agent::coordinator
