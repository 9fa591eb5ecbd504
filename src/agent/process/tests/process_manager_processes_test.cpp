// Following, questioning and stopping job processes, with the stand-in
// engine as a separate process where a real process matters.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/process/process_manager.h"
#include "agent/process/testing/test_engine.h"
#include "csl/operator_request.h"
#include "csl/sys_spawn.h"
#include "csl/testing/temp_folder_test.h"
#include "jobsupport/process_index.h"
#include "jobsupport/progress_reporter.h"
#include "patterns/async_callback_interface.h"
#include "patterns/async_wait_interface.h"
#include "patterns/threadpool_interface.h"
#include "soapH.h"

namespace vorm {
namespace {

using process_testing::ScopedTestIndex;
using process_testing::TestEngine;

// Ids no process can have (above the kernel's largest pid).
constexpr int32_t kNoSuchPid = 0x3FFFFF00;

int32_t statusOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const PelmarException& e) {
    return e.code;
  }
  return 0;
}

// Keeps the delayed kills so that the test decides when they run.
class HeldPool : public patterns::ThreadpoolInterface {
 public:
  struct NoWait : patterns::AsyncWaitInterface {
    void Wait(bool) override {}
  };
  void Schedule(std::shared_ptr<patterns::AsyncCallbackInterface> callback) override {
    pending.emplace_back(std::move(callback), 0);
  }
  std::shared_ptr<patterns::AsyncWaitInterface> ScheduleAfter(
      std::shared_ptr<patterns::AsyncCallbackInterface> callback, std::uint32_t delayMs) override {
    pending.emplace_back(std::move(callback), delayMs);
    return std::make_shared<NoWait>();
  }
  std::vector<std::pair<std::shared_ptr<patterns::AsyncCallbackInterface>, std::uint32_t>> pending;
};

// An agent whose parent reports the given mode and name.
class AgentInMode : public AgentInfo {
 public:
  AgentInMode(const std::string& folder, int mode, std::string name)
      : AgentInfo(folder), mode_(mode), name_(std::move(name)) {}
  bool getParentFacts(ParentAgentFacts& facts) const override {
    facts.kind = mode_;
    facts.virtualServerName = name_;
    return true;
  }

 private:
  int mode_;
  std::string name_;
};

class ProcessesTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directories(path("config"));
    index_ = std::make_unique<ScopedTestIndex>();
    engine_ = std::make_unique<TestEngine>(path("engine"), path("config"), *index_);
    agent_ = std::make_unique<AgentInfo>(path("config") + "/");
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    engine_.reset();
    index_.reset();
    TempFolderTest::TearDown();
  }

  pid_t startEngine() {
    csl::ProgramStart start;
    start.arguments = {TestEngine::Program(), "BACKUP", "/operator=remote", "Payroll"};
    int pid = -1;
    EXPECT_EQ(csl::startProgram(start, pid), 0);
    children_.push_back(pid);
    EXPECT_TRUE(engine_->WaitFor(pid, "ready"));
    return pid;
  }
  // The exit status of a child (200 + signal when a signal ended it).
  int reap(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    std::erase(children_, pid);
    return WIFSIGNALED(status) ? 200 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  csl::PROCESS_INFO record(int pid) {
    csl::PROCESS_INFO info{};
    auto entry = index_->Index().findProcess(static_cast<uint32_t>(pid));
    EXPECT_TRUE(entry);
    if (entry) entry->get(info);
    return info;
  }
  // A record written the way the engine and the start write it.
  void addRecord(int32_t pid, const std::function<void(csl::PROCESS_INFO&)>& fill) {
    auto entry = index_->Index().addProcess(pid);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->update([&](csl::PROCESS_INFO& info) {
      info.processId = pid;
      fill(info);
    }));
  }

  std::unique_ptr<ScopedTestIndex> index_;
  std::unique_ptr<TestEngine> engine_;
  std::unique_ptr<AgentInfo> agent_;
  std::vector<pid_t> children_;
};

TEST_F(ProcessesTest, OperatorQuestionRoundTripWithTheEngine) {
  engine_->Ask("7|1|1|0|YES,NO,YES_TO_ALL|Overwrite the file?");
  const pid_t pid = startEngine();
  ProcessManager manager(agent_.get());

  agentdata__OperatorAction action;
  manager.getOperatorAction(pid, action);
  EXPECT_EQ(action.requestId, 7u);
  EXPECT_EQ(action.severityCode, 1);
  EXPECT_EQ(action.messageTypeCode, 1);
  EXPECT_EQ(action.parameters, std::vector<std::string>{"Overwrite the file?"});
  EXPECT_EQ(action.choiceCodes, (std::vector<int32_t>{2, 4, 3}));  // YES, NO, YES_TO_ALL
  EXPECT_EQ(action.defaultChoiceCode, 2);
  EXPECT_TRUE(action.optionCodes.empty());
  EXPECT_TRUE(action.defaultText.empty());

  // A stale request id changes nothing and wakes nobody.
  const csl::PROCESS_INFO before = record(pid);
  EXPECT_EQ(statusOf([&] { manager.setOperatorAction(pid, 8, "YES_TO_ALL"); }), -505);
  const csl::PROCESS_INFO after = record(pid);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

  manager.setOperatorAction(pid, 7, "YES_TO_ALL");
  ASSERT_TRUE(engine_->WaitFor(pid, "answer"));
  EXPECT_EQ(engine_->Answer(pid), "YES TO ALL");
  const csl::PROCESS_INFO answered = record(pid);
  EXPECT_EQ(csl::FieldText(answered.text4), "YES TO ALL");
  EXPECT_EQ(answered.state & (csl::kProcessOperatorRequest | csl::kProcessAnswerGiven),
            csl::kProcessAnswerGiven);
  // Answered: nothing is pending any more.
  EXPECT_EQ(statusOf([&] { manager.getOperatorAction(pid, action); }), -504);
  EXPECT_EQ(statusOf([&] { manager.setOperatorAction(pid, 7, "NO"); }), -505);

  ASSERT_EQ(signalGlobalEvent("Terminate", static_cast<unsigned>(pid)), 1);
  EXPECT_EQ(reap(pid), 0);
}

TEST_F(ProcessesTest, OperatorQuestionForms) {
  struct Case {
    uint32_t flags;
    int32_t severity;
    std::string choices;
    uint32_t defaultIndex;
    std::vector<int32_t> options;
    std::vector<int32_t> choiceCodes;
    int32_t defaultChoice;
    std::string defaultText;
    int32_t status;
  } cases[] = {
      {0, 0, "OK,CANCEL", 1, {0}, {0, 1}, 1, "", 0},         // flags 0: paranoid
      {0x01, 4, "yes to all,no", 0, {}, {3, 4}, 3, "", 0},   // input names of the engine
      {0x03, 2, "secret", 0, {1}, {}, 23, "secret", 0},      // password box: default text
      {0x05, 9, "C:\\data", 0, {2}, {}, 23, "C:\\data", 0},  // edit box; severity out of range
      {0x08, 1, "CONTINUE", 0, {0, 3}, {9}, 9, "", 0},       // deferrable, paranoid
      {0x01, 1, "YES,NO", 2, {}, {}, 23, "", -504},          // default beyond the list
  };
  ProcessManager manager(agent_.get());
  int32_t pid = kNoSuchPid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choices);
    ++pid;
    addRecord(pid, [&](csl::PROCESS_INFO& info) {
      info.state = csl::kProcessActive | csl::kProcessOperatorRequest;
      info.number1 = 3;
      info.number2 = c.severity;
      info.number3 = c.defaultIndex;
      info.number4 = c.flags;
      csl::StoreText(info.text3, c.choices);
      csl::StoreText(info.text2, "Question");
    });
    agentdata__OperatorAction action;
    ASSERT_EQ(statusOf([&] { manager.getOperatorAction(pid, action); }), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(action.optionCodes, c.options);
    EXPECT_EQ(action.choiceCodes, c.choiceCodes);
    EXPECT_EQ(action.defaultChoiceCode, c.defaultChoice);
    EXPECT_EQ(action.defaultText, c.defaultText);
    EXPECT_EQ(action.severityCode,
              c.severity <= 4 ? c.severity : agentdata__OperatorAction().severityCode);
  }
  agentdata__OperatorAction action;
  EXPECT_EQ(statusOf([&] { manager.getOperatorAction(kNoSuchPid, action); }), -500);
  EXPECT_EQ(statusOf([&] { manager.setOperatorAction(kNoSuchPid, 1, "YES"); }), -500);
}

TEST_F(ProcessesTest, AnswersAreConvertedOnlyInTheirExactForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"YES_TO_ALL", "YES TO ALL"},     {"NO_TO_ALL", "NO TO ALL"},   {"REBOOT_NOW", "REBOOT NOW"},
      {"REBOOT_LATER", "REBOOT LATER"}, {"yes_to_all", "yes_to_all"}, {"YES", "YES"}};
  ProcessManager manager(agent_.get());
  int32_t pid = kNoSuchPid;
  for (const auto& [answer, stored] : cases) {
    ++pid;
    addRecord(pid, [](csl::PROCESS_INFO& info) {
      info.state = csl::kProcessOperatorRequest;
      info.number1 = 1;
    });
    manager.setOperatorAction(pid, 1, answer);
    EXPECT_EQ(csl::FieldText(record(pid).text4), stored);
  }
  // An answer longer than the engine reads is cut.
  addRecord(++pid, [](csl::PROCESS_INFO& info) {
    info.state = csl::kProcessOperatorRequest;
    info.number1 = 1;
  });
  manager.setOperatorAction(pid, 1, std::string(300, 'a'));
  EXPECT_EQ(csl::FieldText(record(pid).text4), std::string(199, 'a'));
}

TEST_F(ProcessesTest, ForcedStopEndsARealChild) {
  engine_->IgnoreTerminate(true);
  const pid_t pid = startEngine();
  ProcessManager manager(agent_.get());
  manager.stopProcess(pid, true);
  EXPECT_EQ(reap(pid), 200 + SIGKILL);
}

TEST_F(ProcessesTest, GracefulStopReportsFinishedAtOnceAndKillsAfterTheDelay) {
  HeldPool pool;
  engine_->IgnoreTerminate(true);
  const pid_t pid = startEngine();
  ProcessManager manager(agent_.get(), {nullptr, &pool, std::chrono::milliseconds(1234)});

  manager.stopProcess(pid, false);
  ASSERT_TRUE(engine_->WaitFor(pid, "terminate"));
  agentdata__Progress progress;
  manager.getProgressInfo(pid, progress);
  EXPECT_EQ(progress.statusCode, 3);  // FINISHED while it still runs
  EXPECT_TRUE(progress.alive);
  ASSERT_EQ(pool.pending.size(), 1u);
  EXPECT_EQ(pool.pending[0].second, 1234u);

  pool.pending[0].first->Run();
  EXPECT_EQ(reap(pid), 200 + SIGKILL);
}

TEST_F(ProcessesTest, TheDelayedKillSparesAProcessThatEndedMeanwhile) {
  HeldPool pool;
  const pid_t pid = startEngine();
  ProcessManager manager(agent_.get(), {nullptr, &pool, std::chrono::milliseconds(10)});
  manager.stopProcess(pid, false);
  EXPECT_EQ(reap(pid), 0);  // it obeyed "Terminate" and is gone, pid free again
  ASSERT_EQ(pool.pending.size(), 1u);
  pool.pending[0].first->Run();  // signals only the pidfd of the ended process
  pool.pending.clear();          // closes it
}

TEST_F(ProcessesTest, StopsOfProcessesThatAreNotThere) {
  ProcessManager manager(agent_.get());
  manager.stopProcess(kNoSuchPid, true);
  try {
    manager.stopProcess(kNoSuchPid, false);
    FAIL() << "nobody holds the terminate event";
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, -511);
    EXPECT_EQ(e.args, std::vector<std::string>{std::to_string(kNoSuchPid)});
  }

  // An entry whose process ended is removed.
  const pid_t pid = startEngine();
  ASSERT_EQ(signalGlobalEvent("Terminate", static_cast<unsigned>(pid)), 1);
  EXPECT_EQ(reap(pid), 0);
  manager.stopProcess(pid, false);
  EXPECT_FALSE(index_->Index().findProcess(static_cast<uint32_t>(pid)));
  agentdata__Progress progress;
  try {
    manager.getProgressInfo(pid, progress);
    FAIL();
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, -500);
    EXPECT_EQ(e.args, std::vector<std::string>{std::to_string(pid)});
  }
}

TEST_F(ProcessesTest, ProgressCarriesTheMountPairs) {
  addRecord(kNoSuchPid, [](csl::PROCESS_INFO& info) { info.state = csl::kProcessActive; });
  {
    auto entry = index_->Index().findProcess(static_cast<uint32_t>(kNoSuchPid));
    csl::ProgressReporter& block = entry->Progress();
    const std::string object = "C:\\data\\a.txt";
    block.startObject(&object, 1, 4096);
    block.addObjectProgress(1024);
    ASSERT_TRUE(block.setExtraTexts("", "\\\\server\\share", "NTFS,FAT32", 0));
    block.setAdditionalText("E:,F:");
  }
  ProcessManager manager(agent_.get());
  agentdata__Progress progress;
  manager.getProgressInfo(kNoSuchPid, progress);
  EXPECT_EQ(progress.objectName, "C:\\data\\a.txt");
  EXPECT_EQ(progress.objectStatusCode, 1);
  EXPECT_EQ(progress.objectSize, 4096);
  EXPECT_EQ(progress.objectProgress, 1024);
  EXPECT_FALSE(progress.alive);
  EXPECT_EQ(progress.statusCode, 3);  // ACTIVE in the record, but no such process
  ASSERT_EQ(progress.customInfo.size(), 1u);
  EXPECT_EQ(progress.customInfo[0].objectIdCode, 0);
  PairTexts pairs;
  ASSERT_TRUE(PairListFromXmlText(progress.customInfo[0].xmlObject, pairs));
  EXPECT_EQ(pairs, (PairTexts{{"SharePath", "\\\\server\\share"},
                              {"ShareUser", " "},
                              {"PartitionTypeList", "NTFS,FAT32"},
                              {"LocalMount", "0"},
                              {"MountedVolumes", "E:,F:"}}));
}

TEST_F(ProcessesTest, ProcessListFilters) {
  struct Row {
    int32_t pid;
    uint32_t operation;
    std::string taskName;
    std::string agentName;
  };
  const Row rows[] = {
      {kNoSuchPid + 1, 0, "Payroll", ""},
      {kNoSuchPid + 2, 1, "Payroll~2", ""},
      {kNoSuchPid + 3, 3, "Folder\\Payroll", ""},
      {kNoSuchPid + 4, 0, "Payroll", "VS1"},
      {kNoSuchPid + 5, 21, "Ledger", "vs1"},
      {kNoSuchPid + 6, 12, "Payroll", "VS2"},  // not a listed operation: passes the agent filter
  };
  for (const Row& row : rows)
    addRecord(row.pid, [&](csl::PROCESS_INFO& info) {
      info.operation = row.operation;
      info.state = csl::kProcessLaunch;
      csl::StoreText(info.taskName, row.taskName);
      csl::StoreText(info.text1, row.agentName);
      csl::StoreText(info.jobReference, "id-" + std::to_string(row.pid - kNoSuchPid));
    });

  struct Case {
    int mode;
    std::string filter;
    std::vector<std::pair<int32_t, std::string>> listed;  // pid offset, job name
  } cases[] = {
      {0, "", {{1, "Payroll"}, {2, "Payroll"}, {3, "Payroll"}, {6, "Payroll"}}},
      {0, "payroll", {{1, "Payroll"}, {6, "Payroll"}}},
      {0, "Payroll~2", {{2, "Payroll"}}},
      {0, "Folder\\payroll", {{3, "Payroll"}}},
      {1, "", {{4, "Payroll"}, {5, "Ledger"}, {6, "Payroll"}}},
      {1, "LEDGER", {{5, "Ledger"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.filter);
    AgentInMode agent(path("config") + "/", c.mode, "Vs1");
    ProcessManager manager(&agent);
    std::vector<agentdata__Process> processes;
    manager.getProcessList(c.filter, processes);
    std::vector<std::pair<int32_t, std::string>> listed;
    for (const agentdata__Process& p : processes) {
      listed.emplace_back(p.processId - kNoSuchPid, p.jobName);
      EXPECT_TRUE(p.registered);
      EXPECT_EQ(p.jobId, "id-" + std::to_string(p.processId - kNoSuchPid));
      EXPECT_EQ(p.progress.statusCode, 0);  // LAUNCH
    }
    std::sort(listed.begin(), listed.end());  // the index's table order is its own
    EXPECT_EQ(listed, c.listed);
  }
  std::vector<agentdata__Process> processes;
  ProcessManager(agent_.get()).getProcessList("", processes);
  std::map<int32_t, int32_t> commands;
  for (const agentdata__Process& p : processes) commands[p.processId - kNoSuchPid] = p.commandCode;
  EXPECT_EQ(commands, (std::map<int32_t, int32_t>{{1, 0}, {2, 1}, {3, 2}, {6, 7}}));
}

TEST(ProcessManagerConversions, StatusAndCommandCodes) {
  const std::pair<uint32_t, int32_t> states[] = {{0x00, 3}, {0x01, 2}, {0x10, 0}, {0x11, 0},
                                                 {0x03, 1}, {0x12, 1}, {0x09, 2}, {0x08, 3}};
  for (const auto& [state, status] : states)
    EXPECT_EQ(ProcessManager::convertToStatus(state), status) << state;
  const std::pair<int32_t, int32_t> commands[] = {{0, 0},  {1, 1},  {3, 2},  {19, 3}, {20, 4},
                                                  {21, 5}, {25, 7}, {22, 7}, {255, 7}};
  for (const auto& [operation, command] : commands)
    EXPECT_EQ(ProcessManager::convertToCommand(operation), command) << operation;
}

}  // namespace
}  // namespace vorm
