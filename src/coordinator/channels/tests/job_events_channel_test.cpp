#include "coordinator/channels/job_events_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/event_records.h"
#include "agent/config/status.h"
#include "coordinator/channels/console_calls.h"
#include "coordinator/channels/tests/console_doubles.h"
#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "coordinator/workers/process_manager.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/notification_peer.h"
#include "management/schema/testkit/shell_output.h"
#include "patterns/component_interface.h"
#include "patterns/synchronization_interface.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/virtual_time_threadpool.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"
#include "soappelmar_notificationProxy.h"

namespace agent::coordinator {
namespace {

using platform::testing::Put;
using platform::testing::Slurp;
using platform::testing::TempFolder;
using std::chrono::milliseconds;
using vorm::testkit::NotificationPeer;

constexpr std::uint32_t kRetryMs = 300000;
constexpr std::uint32_t kFirstPassMs = 10000;
// Nothing listens here: every call fails to connect.
const char kDeadConsole[] = "http://127.0.0.1:1/";

isotime At(int hour) {
  isotime time{};
  time.year = 2026;
  time.month = 3;
  time.day = 14;
  time.hour = static_cast<std::uint8_t>(hour);
  return time;
}

// A job log with a file name.
class NamedJobLog final : public patterns::XLogWriterInterface,
                          public patterns::NamedEntityInterface {
 public:
  void Write(const I18NMessage::Message&) override {}
  std::string GetName() override { return "Job-op-1.XLOG"; }
};

// "op-1", a backup with a named job log; "op-r", a restore without one.
class KnownOperations : public NoOperationManager {
 public:
  std::shared_ptr<agent::OperationInterface> getOperation(const std::string& id) override {
    if (id == "op-1") return std::make_shared<agent::testing::FakeOperation>(id, agent::BACKUP);
    if (id == "op-r") return std::make_shared<agent::testing::FakeOperation>(id, agent::RESTORE);
    return nullptr;
  }
  std::shared_ptr<patterns::XLogWriterInterface> getJobLog(const std::string& id) override {
    return id == "op-1" ? std::make_shared<NamedJobLog>() : nullptr;
  }
};

// Process 4711 for the backup "op-1", sub-process 4712 for job "job" of the
// restore "op-r".
class KnownProcesses : public ProcessManagerInterface {
 public:
  std::int32_t GetProcessId(const std::string&, const std::string&) override { return 0; }
  std::int32_t CreateSubProcess(const std::string&, const std::string&,
                                const std::string&) override {
    return 0;
  }
  std::shared_ptr<ProcessRecord> FindSubProcess(const std::string& operationId,
                                                const std::string& name) override {
    return operationId == "op-r" && name == "job" ? Record(4712) : nullptr;
  }
  std::shared_ptr<ProcessRecord> FindProcess(const std::string& operationId) override {
    return operationId == "op-1" ? Record(4711) : nullptr;
  }
  std::shared_ptr<agent::OperationInterface> FindOperation(std::int32_t) override {
    return nullptr;
  }

 private:
  static std::shared_ptr<ProcessRecord> Record(std::int32_t id) {
    auto record = std::make_shared<ProcessRecord>();
    record->processId = id;
    return record;
  }
};

class JobEventsChannelTest : public ::testing::Test {
 protected:
  JobEventsChannelTest() : storage_(folder_.path()) {
    vorn::SetupNotificationContext(&proxy_);
    reachable(true);
  }
  ~JobEventsChannelTest() override { proxy_.destroy(); }

  void build() {
    channel_ = patterns::testing::MakeOwned<JobEventsChannel>(
        [&](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<JobEventsChannel>(
              operations_, processes_, lifetime, pool_,
              static_cast<patterns::AdvancedStorageInterface&>(storage_), lock_, trace_, log_,
              calls_, [] { return std::string("6B29FC40-CA47-1067-B31D-00DD010662DA"); }, "agent-7",
              JobEventsChannel::Periods{kRetryMs, kFirstPassMs});
        });
  }

  void reachable(bool up) {
    endpoint_ = up ? peer_.Endpoint() : kDeadConsole;
    proxy_.soap_endpoint = endpoint_.c_str();
  }

  void finish(const std::string& plan, const std::string& operation) {
    channel_->RaiseFinishEvent(plan, "job-" + plan, agent::HYPERV, agent::BACKUP, At(10), operation,
                               agent::COMPLETE, 4, 1000, 500, 250, 0, 0, 3);
  }

  std::vector<std::string> queued() { return testing::FolderNames(folder_.path()); }

  // The jobId of every job event the console received, in order.
  std::vector<std::string> received() {
    std::vector<std::string> ids;
    for (int n = 1; n <= peer_.RequestCount(); ++n) {
      const std::string body = peer_.Body(n);
      const auto start = body.find("<agentdata:jobId>");
      if (start == std::string::npos) continue;
      const auto from = start + std::string("<agentdata:jobId>").size();
      ids.push_back(body.substr(from, body.find('<', from) - from));
    }
    return ids;
  }

  TempFolder folder_;
  patterns::win::FileStorage storage_;
  KnownOperations operations_;
  KnownProcesses processes_;
  NotificationPeer peer_;
  pelmar_notificationProxy proxy_;
  std::string endpoint_;
  ProxyConsoleCalls calls_{proxy_};
  testing::HeldLock lock_;
  patterns::testing::VirtualTimeThreadpool pool_;
  patterns::testing::RecordingTrace trace_;
  patterns::testing::RecordingXLog log_;
  std::shared_ptr<JobEventsChannel> channel_;
};

// The identifier is Python's uuid5 of the name space and operation id +
// job name; the same operation and job give the same one.
TEST(JobEventsChannelGuid, MatchesPythonUuid5) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"op-1", "job"}, {"", "x"}, {"{A1B2}", "Hyper-V job \xC3\xA9"}, {"12", "3"}, {"1", "23"}};
  for (const auto& [operation, job] : cases) {
    const std::string python = vorm::testkit::ShellOutput(
        "/usr/bin/python3 -c 'import sys,uuid; print(uuid.uuid5(uuid.UUID("
        "\"3893223F-23B7-4911-998C-5501D02E659B\"), sys.argv[1] + sys.argv[2]))' '" +
        operation + "' '" + job + "'");
    EXPECT_EQ(JobEventsChannel::eventGuid(operation, job), python) << operation << job;
  }
  EXPECT_NE(JobEventsChannel::eventGuid("12", "3"), JobEventsChannel::eventGuid("1", "234"));
}

TEST_F(JobEventsChannelTest, EventsWaitWhileTheConsoleIsDownAndLeaveOldestFirst) {
  build();
  reachable(false);
  finish("plan-1", "op-1");
  finish("plan-2", "op-2");
  pool_.Advance(milliseconds(0));
  finish("plan-3", "op-3");
  EXPECT_EQ(queued(), (std::vector<std::string>{"1.pqs.bin", "2.pqs.bin", "3.pqs.bin"}));
  EXPECT_TRUE(trace_.Has("Failed to deliver job event (SOAP error " +
                         std::to_string(SOAP_TCP_ERROR) + ").  Trying again in 5 minutes..."));
  reachable(true);
  pool_.Advance(milliseconds(kRetryMs - 1));
  EXPECT_EQ(peer_.RequestCount(), 0);
  pool_.Advance(milliseconds(1));
  EXPECT_EQ(received(), (std::vector<std::string>{"plan-1", "plan-2", "plan-3"}));
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(lock_.depth, 0);
  const std::string body = peer_.Body(1);
  EXPECT_NE(body.find(JobEventsChannel::eventGuid("op-1", "job-plan-1")), std::string::npos);
  EXPECT_NE(body.find("<agentdata:eventJobStatus>COMPLETED_WITH_WARNINGS<"), std::string::npos);
  EXPECT_NE(body.find("<agentdata:jobType>HYPERV<"), std::string::npos);
  EXPECT_NE(body.find("<agentdata:agentId>agent-7<"), std::string::npos);
  EXPECT_EQ(peer_.Action(1), "urn:pelmar-notification/UploadJobEvent");
}

// Left from an earlier run: an unreadable item and a good one. The first
// pass comes after the start delay, sets the unreadable one aside and
// delivers the rest.
TEST_F(JobEventsChannelTest, ACorruptItemIsSetAsideAndTheRestDelivered) {
  Put(folder_ / "1.pqs.bin", "<JobEvent>not closed");
  {
    agentdata__JobEvent event;
    event.soap = &proxy_;
    event.jobId = "left-over";
    std::ostringstream xml;
    xml << event;
    Put(folder_ / "2.pqs.bin", xml.str());
  }
  build();
  pool_.Advance(milliseconds(kFirstPassMs - 1));
  EXPECT_EQ(peer_.RequestCount(), 0);
  pool_.Advance(milliseconds(1));
  EXPECT_EQ(received(), std::vector<std::string>{"left-over"});
  EXPECT_EQ(queued(), std::vector<std::string>{"1.pqs.bad"});
  EXPECT_EQ(Slurp(folder_ / "1.pqs.bad"), "<JobEvent>not closed");
  EXPECT_EQ(lock_.depth, 0);
}

TEST_F(JobEventsChannelTest, ARefusedEventIsDroppedAndThePassGoesOn) {
  peer_.Reply("UploadJobEvent",
              "<vorn:UploadJobEventResponse><vorn:result><agentdata:status>-602</agentdata:status>"
              "</vorn:result></vorn:UploadJobEventResponse>");
  build();
  finish("plan-1", "op-1");
  finish("plan-2", "op-2");
  pool_.Advance(milliseconds(0));
  EXPECT_EQ(received(), (std::vector<std::string>{"plan-1", "plan-2"}));
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(trace_.Has("UploadJobEvent failed with error -602"));
  const auto messages = log_.Snapshot();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].GetNumber(), vorm::statusCodeMessageId(-602));
}

// A password written into the queue by an older build never reaches the
// console, and events raised now never put one on disk.
TEST_F(JobEventsChannelTest, NoPasswordIsQueuedOrSent) {
  {
    agentdata__JobEvent event;
    event.soap = &proxy_;
    event.jobId = "with-secret";
    event.restore.emplace_back();
    event.restore.back().password = "hunter2-secret";
    std::ostringstream xml;
    xml << event;
    ASSERT_NE(xml.str().find("hunter2-secret"), std::string::npos);
    Put(folder_ / "1.pqs.bin", xml.str());
  }
  build();
  reachable(false);
  channel_->RaiseStartEvent("plan-1", "job", agent::VMWARE, agent::RESTORE, At(9), "op-1", "", 5,
                            true, false, "keep", agent::CompressionNormal);
  channel_->RaiseMissedEvent("plan-2", "job", agent::VMWARE, agent::BACKUP, At(9), At(8));
  const std::string grep =
      vorm::testkit::ShellOutput("grep -rl hunter2-secret '" + folder_.path() + "' | wc -l");
  EXPECT_EQ(grep, "1") << "only the old item";
  reachable(true);
  pool_.Advance(milliseconds(kFirstPassMs));
  ASSERT_EQ(received(), (std::vector<std::string>{"with-secret", "plan-1", "plan-2"}));
  for (int n = 1; n <= peer_.RequestCount(); ++n)
    EXPECT_EQ(peer_.Body(n).find("hunter2"), std::string::npos);
  EXPECT_NE(peer_.Body(2).find("<agentdata:jobTrigger>ADHOC<"), std::string::npos);
  EXPECT_NE(peer_.Body(3).find("<agentdata:eventJobStatus>MISSED<"), std::string::npos);
  EXPECT_NE(peer_.Body(3).find("6B29FC40-CA47-1067-B31D-00DD010662DA"), std::string::npos);
}

// An event names its operation's process and, when it finished, the job
// log; a Hyper-V or ZID event carries the machine its job name encodes.
TEST_F(JobEventsChannelTest, EventsNameTheProcessTheJobLogAndTheMachine) {
  const std::string machine = "6F1A2B3C-0D4E-4F50-8A61-72B83C94D0E1";
  const std::string job = agent::hyperVJobName(machine);
  build();
  channel_->RaiseFinishEvent("plan-1", job, agent::HYPERV, agent::BACKUP, At(10), "op-1",
                             agent::COMPLETE, 4, 1000, 500, 250, 0, 0, 0);
  channel_->RaiseStartEvent("plan-2", "job", agent::VMWARE, agent::RESTORE, At(9), "op-r", "", 5,
                            true, false, "keep", agent::CompressionNormal);
  channel_->RaiseFinishEvent("plan-3", job, static_cast<agent::BackupPlatform>(7), agent::BACKUP,
                             At(10), "op-unknown", agent::COMPLETE, 4, 1, 1, 1, 0, 0, 0);
  channel_->RaiseMissedEvent("plan-4", job, agent::HYPERV, agent::BACKUP, At(9), At(8));
  pool_.Advance(milliseconds(0));
  ASSERT_EQ(received(), (std::vector<std::string>{"plan-1", "plan-2", "plan-3", "plan-4"}));
  struct Case {
    int request;
    std::string processId;
    std::string logFile;  // empty: not the known log
    std::string machine;  // "-": no pair list
  };
  const std::vector<Case> cases = {
      {1, "4711", "Job-op-1.XLOG", machine},
      {2, "4712", "", ""},
      {3, "0", "", "-"},
      {4, "0", "", machine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string body = peer_.Body(c.request);
    EXPECT_NE(body.find("<agentdata:processId>" + c.processId + "<"), std::string::npos) << body;
    if (c.logFile.empty())
      EXPECT_EQ(body.find("Job-op-1.XLOG"), std::string::npos) << body;
    else
      EXPECT_NE(body.find("<agentdata:logFile>" + c.logFile + "<"), std::string::npos) << body;
    if (c.machine == "-") {
      EXPECT_EQ(body.find("VirtualMachineId"), std::string::npos) << body;
      continue;
    }
    // The pair list travels as escaped XML inside the custom object.
    const auto pair = body.find("VirtualMachineId");
    ASSERT_NE(pair, std::string::npos) << body;
    if (c.machine.empty())
      EXPECT_EQ(body.find(machine), std::string::npos) << body;
    else
      EXPECT_NE(body.find(c.machine, pair), std::string::npos) << body;
  }
}

}  // namespace
}  // namespace agent::coordinator
