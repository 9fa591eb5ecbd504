#include "coordinator/core/coordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "jobsupport/mail_stop.h"
#include "platform/testing/temp_folder.h"
#include "vault/reconnect_hook.h"

namespace {

using agent::coordinator::Coordinator;
using namespace std::chrono_literals;

// Every collaborator writes into one ordered journal.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> lines;
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
};

struct RecordingComponent : patterns::ComponentInterface {
  RecordingComponent(Journal& j, std::string n) : journal(j), name(std::move(n)) {}
  void Start() override {
    journal.Add(name + " start");
    if (failStart) throw std::runtime_error(name + " failed");
    if (started) started->set_value();
  }
  void Stop() override { journal.Add(name + " stop"); }
  Journal& journal;
  std::string name;
  bool failStart = false;
  std::promise<void>* started = nullptr;
};

struct RecordingAgent : agent::coordinator::LegacyAgentInterface {
  explicit RecordingAgent(Journal& j) : journal(j) {}
  void ConnectAgent() override { journal.Add("agent connect"); }
  void StopAgent() override { journal.Add("agent stop"); }
  bool IsAnyAgentThreadAlive() override {
    journal.Add("agent poll");
    return aliveAnswers-- > 0;
  }
  void JoinConsoleConnections() override { journal.Add("agent join"); }
  Agent& getAgent() override { return agent; }
  const vorm::AgentInfo& getAgentInfo() override { return agent.agentInfo(); }
  Journal& journal;
  platform::testing::TempFolder folder;
  Agent agent{"test", {{"test", folder.path()}}};
  int aliveAnswers = 0;
};

struct RecordingTrace : patterns::TraceWriterInterface {
  explicit RecordingTrace(Journal& j) : journal(j) {}
  void Trace(int level, const std::string& text) override {
    journal.Add("trace " + std::to_string(level) + " " + text);
  }
  Journal& journal;
};

struct CoordinatorRun : ::testing::Test {
  Journal journal;
  RecordingAgent agent{journal};
  RecordingComponent scheduler{journal, "scheduler"};
  RecordingComponent recovery{journal, "recovery"};
  RecordingTrace trace{journal};
  Coordinator coordinator{agent, scheduler, recovery, trace, 1ms};

  const std::vector<std::string> fullRun{
      "agent connect",   "recovery start",
      "scheduler start", "trace 3 Coordinator::Start: shutting down the service",
      "scheduler stop",  "recovery stop",
      "agent stop",      "agent poll",
      "agent join"};
};

TEST_F(CoordinatorRun, StopBeforeStartIsKeptAndTheRunPassesAtOnce) {
  coordinator.Stop();
  coordinator.Stop();  // auto-reset: still only one release
  coordinator.Start();
  EXPECT_EQ(journal.Lines(), fullRun);
}

// A stop ends the waits on mail servers too, for this run only.
TEST_F(CoordinatorRun, StopEndsMailWaitsUntilTheNextRun) {
  EXPECT_FALSE(mail::mailStopRequested());
  coordinator.Stop();
  EXPECT_TRUE(mail::mailStopRequested());
  Coordinator next{agent, scheduler, recovery, trace, 1ms};
  EXPECT_FALSE(mail::mailStopRequested());
}

TEST_F(CoordinatorRun, StartBlocksUntilStopFromAnotherThread) {
  std::promise<void> schedulerStarted;
  scheduler.started = &schedulerStarted;
  auto run = std::async(std::launch::async, [this] { coordinator.Start(); });
  schedulerStarted.get_future().wait();
  EXPECT_EQ(run.wait_for(50ms), std::future_status::timeout) << "Start returned without a stop";
  coordinator.Stop();
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  run.get();
  EXPECT_EQ(journal.Lines(), fullRun);
}

TEST_F(CoordinatorRun, PollsUntilTheOlderAgentsThreadsHaveEnded) {
  agent.aliveAnswers = 2;
  coordinator.Stop();
  coordinator.Start();
  auto lines = journal.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "agent poll"), 3);
  // The console's serving threads are waited for once the threads that
  // start them have ended.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "agent poll");
  EXPECT_EQ(lines.back(), "agent join");
}

// The host releases what the console's calls use as soon as the failure
// leaves: the older agent is stopped, and its threads and console calls are
// waited for, before it does; waits on a vault or a mail server are cut off.
TEST_F(CoordinatorRun, AFailedStartStopsTheOlderAgentAndWaitsForItBeforeItLeaves) {
  recovery.failStart = true;
  agent.aliveAnswers = 2;
  EXPECT_FALSE(mail::mailStopRequested());
  EXPECT_FALSE(vaultStopRequested());
  EXPECT_THROW(coordinator.Start(), std::runtime_error);
  EXPECT_EQ(journal.Lines(),
            (std::vector<std::string>{"agent connect", "recovery start", "agent stop", "agent poll",
                                      "agent poll", "agent poll", "agent join"}));
  EXPECT_TRUE(mail::mailStopRequested());
  EXPECT_TRUE(vaultStopRequested());
}

TEST_F(CoordinatorRun, RunningIsCalledOnceEverythingHasStarted) {
  Coordinator announcing{agent, scheduler, recovery,
                         trace, 1ms,       [this] { journal.Add("running"); }};
  std::vector<std::string> expected = fullRun;
  expected.insert(std::find(expected.begin(), expected.end(), "scheduler start") + 1, "running");
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    journal.lines.clear();
    scheduler.failStart = failing;
    announcing.Stop();
    if (failing) {
      EXPECT_THROW(announcing.Start(), std::runtime_error);
      EXPECT_EQ(journal.Lines(),
                (std::vector<std::string>{"agent connect", "recovery start", "scheduler start",
                                          "agent stop", "agent poll", "agent join"}));
    } else {
      announcing.Start();
      EXPECT_EQ(journal.Lines(), expected);
    }
  }
}

TEST(Coordinator, NullCollaboratorsRunAndStop) {
  platform::testing::TempFolder folder;
  agent::coordinator::NullLegacyAgent agent(folder.path());
  patterns::NullComponent scheduler, recovery;
  patterns::NullTraceWriter trace;
  Coordinator coordinator(agent, scheduler, recovery, trace);
  std::thread stopper([&] { coordinator.Stop(); });
  coordinator.Start();
  stopper.join();
}

}  // namespace
