#include "coordinator/core/job_monitor.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"
#include "patterns/system_clock_interface.h"

namespace agent {
namespace {

using testing::FakeOperation;

struct FixedClock : patterns::SystemClockInterface {
  isotime now{0, 2026, 12, 14, 6, 30, 0, 0, 0, 0, 0};
  isotime UniversalNow() override { return now; }
  isotime LocalNow() override { return now; }
  std::int64_t PerformanceTicks() override { return 0; }
  void Attach(std::shared_ptr<patterns::SystemClockObserverInterface>) override {}
  void Detach(std::shared_ptr<patterns::SystemClockObserverInterface>) override {}
};

struct RecordingEvents : JobEventsInterface {
  std::vector<std::string> events;
  isotime lastTime{};
  void RaiseStartEvent(const std::string& plan, const std::string& job, BackupPlatform platform,
                       OperationType type, const isotime&, const std::string& operationId,
                       const std::string& scheduleId, int deferAfter, bool delta, bool quick,
                       const std::string& retention, CompressionLevel level) override {
    events.push_back("start " + plan + " " + job + " " + std::to_string(platform) + " " +
                     std::to_string(type) + " " + operationId + " " + scheduleId + " " +
                     std::to_string(deferAfter) + std::to_string(delta) + std::to_string(quick) +
                     " " + retention + " " + std::to_string(static_cast<int>(level)));
  }
  void RaiseFinishEvent(const std::string& plan, const std::string& job, BackupPlatform platform,
                        OperationType type, const isotime& time, const std::string& operationId,
                        OperationState state, std::uint32_t safeset, std::uint64_t original,
                        std::uint64_t deltized, std::uint64_t compressed, std::uint64_t deferred,
                        std::uint32_t errors, std::uint32_t warnings) override {
    lastTime = time;
    events.push_back(
        "finish " + plan + " " + job + " " + std::to_string(platform) + " " + std::to_string(type) +
        " " + operationId + " " + operationStateToString(state) + " " + std::to_string(safeset) +
        std::to_string(original) + std::to_string(deltized) + std::to_string(compressed) +
        std::to_string(deferred) + std::to_string(errors) + std::to_string(warnings));
  }
  void RaiseMissedEvent(const std::string& plan, const std::string& job, BackupPlatform platform,
                        OperationType type, const isotime&, const isotime&) override {
    events.push_back("missed " + plan + " " + job + " " + std::to_string(platform) + " " +
                     std::to_string(type));
  }
};

constexpr const char* kUuid = "6A7F7E3C-1B2D-4E5F-8A9B-0C1D2E3F4A5B";

struct MonitorFixture {
  RecordingEvents target;
  FixedClock clock;
  std::shared_ptr<patterns::InMemoryPropertySet> task =
      std::make_shared<patterns::InMemoryPropertySet>();
  JobMonitor monitor{
      target, clock,
      [this](const std::string& id) -> std::shared_ptr<patterns::PropertyReaderInterface> {
        if (id == "BACKUP 1") return task;
        return nullptr;
      }};
  FakeOperation known{"BACKUP 1"};
  FakeOperation unknown{"BACKUP 2"};
  MonitorFixture() {
    patterns::WriteString(*task, "BACKUP_PLAN_ID", "plan");
    patterns::WriteString(*task, "BACKUP_PLATFORM", "hyper-v");
  }
};

TEST(JobMonitorTest, PerObjectFailureBecomesAFinishEvent) {
  MonitorFixture f;
  f.monitor.notify(f.known, "", ObjectBusy);
  f.monitor.notify(f.unknown, kUuid, ObjectBusy);
  EXPECT_TRUE(f.target.events.empty());
  f.monitor.notify(f.known, kUuid, ObjectDeferred);
  ASSERT_EQ(f.target.events.size(), 1u);
  EXPECT_EQ(f.target.events[0],
            "finish plan " + hyperVJobName(kUuid) + " 0 0 BACKUP 1 FAILED_GeneralFailure 0000000");
  EXPECT_EQ(f.target.lastTime.year, 2026);
  EXPECT_EQ(f.target.lastTime.minute, 30);
}

TEST(JobMonitorTest, BadTaskOrObjectThrowsAndRaisesNothing) {
  {
    MonitorFixture f;
    patterns::WriteString(*f.task, "BACKUP_PLATFORM", "Hyper V");
    EXPECT_THROW(f.monitor.notify(f.known, kUuid, ObjectBusy), std::logic_error);
    EXPECT_TRUE(f.target.events.empty());
  }
  {
    MonitorFixture f;
    f.task->Remove("BACKUP_PLAN_ID");
    EXPECT_THROW(f.monitor.notify(f.known, kUuid, ObjectBusy), VI18NError);
  }
  {
    MonitorFixture f;
    EXPECT_THROW(f.monitor.notify(f.known, "not-a-uuid", ObjectBusy), VI18NError);
    EXPECT_TRUE(f.target.events.empty());
  }
}

TEST(JobMonitorTest, EventsPassThroughUnchangedAndInOrder) {
  MonitorFixture f;
  const isotime t{};
  f.monitor.RaiseStartEvent("p", "j", VMWARE, RESTORE, t, "op", "s", 7, true, false, "r",
                            CompressionBetter);
  f.monitor.RaiseFinishEvent("p", "j", HYPERV, BACKUP, t, "op", CANCELLED, 1, 2, 3, 4, 5, 6, 7);
  f.monitor.RaiseMissedEvent("p", "j", HYPERV, BACKUP, t, t);
  EXPECT_EQ(f.target.events,
            (std::vector<std::string>{"start p j 1 1 op s 710 r 5",
                                      "finish p j 0 0 op CANCELLED 1234567", "missed p j 0 0"}));
  // The other observer calls do nothing.
  f.monitor.started(f.known);
  f.monitor.completed(f.known, OperationStatus(), "");
  f.monitor.checkpoint(f.known, OperationStatus());
  EXPECT_EQ(f.target.events.size(), 3u);
}

}  // namespace
}  // namespace agent
