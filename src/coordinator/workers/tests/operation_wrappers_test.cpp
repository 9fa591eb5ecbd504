#include "coordinator/workers/operation_wrappers.h"

#include <gtest/gtest.h>

#include "coordinator/core/testing/operation_test_support.h"

namespace agent::testing {
namespace {

TEST(SubProcessOperationTest, ShowsOneObjectOfItsParent) {
  auto parent = std::make_shared<FakeOperation>("BACKUP plan {P}", RESTORE);
  parent->statusFor = [](const std::string& name) {
    OperationStatus s;
    s.objectName = name;
    s.objectState = COMPLETE;
    s.objectProgress = 700;
    s.objectSafesetSize = 300;
    s.totalObjects = 9;
    s.totalProgress = 5000;
    s.safesetSize = 4000;
    s.operationState = RUNNING;
    return s;
  };
  coordinator::SubProcessOperation sub(parent, "vm1", "SUB-1");
  EXPECT_EQ(sub.getId(), "SUB-1");
  EXPECT_EQ(sub.getType(), RESTORE);

  // Another object: the empty status, without asking the parent.
  const OperationStatus other = sub.getStatus("vm2");
  EXPECT_EQ(parent->statusRequests, 0);
  EXPECT_EQ(other.operationState, STARTING);
  EXPECT_EQ(other.totalObjects, 0u);
  EXPECT_TRUE(other.objectName.empty());

  for (const std::string& asked : {std::string(), std::string("vm1")}) {
    const OperationStatus own = sub.getStatus(asked);
    EXPECT_EQ(own.objectName, "vm1");
    EXPECT_EQ(own.totalObjects, 1u);
    EXPECT_EQ(own.totalProgress, 700u);
    EXPECT_EQ(own.safesetSize, 300u);
    EXPECT_EQ(own.operationState, COMPLETE);
  }

  sub.cancel("vm2", true);
  sub.cancel("", false);
  sub.cancel("vm1", true);
  EXPECT_EQ(parent->cancels, (std::vector<std::string>{"vm1", "vm1!"}));
  sub.start();
  EXPECT_EQ(parent->starts, 1);

  // Observers hear the parent, naming the parent.
  Journal journal;
  auto observer = std::make_shared<RecordingObserver>(journal);
  sub.addObserver(observer);
  parent->reportStarted();
  sub.removeObserver(observer);
  parent->reportStarted();
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"started BACKUP plan {P}"}));
}

struct StatusProvider : coordinator::CoordinatorStatusProviderInterface {
  bool getCleanShutdown() override { return true; }
  void setCleanShutdown(bool) override {}
  std::int32_t getOperationStatus() override { return status; }
  void setOperationStatus(std::int32_t value) override { status = value; }
  isotime getScheduleTime() override { return {}; }
  void setScheduleTime(const isotime&) override {}
  std::int32_t status = 0;
};

TEST(AutoFailOperationTest, CompletedBackupsFailWhileTheCoordinatorIsUnhealthy) {
  struct Case {
    std::int32_t coordinatorStatus;
    OperationState outcome;
    OperationType type;
    OperationState expected;
  };
  const OperationState failed = makeFailureState(NetworkFailure);
  const Case cases[] = {
      {0, COMPLETE, BACKUP, COMPLETE},
      {1, COMPLETE, BACKUP, FAILED_GeneralFailure},
      {2, COMPLETE, BACKUP, FAILED_GeneralFailure},
      {3, COMPLETE, BACKUP, COMPLETE},
      {0, failed, BACKUP, failed},
      {1, failed, BACKUP, failed},
      {2, failed, BACKUP, failed},
      {0, COMPLETE, RESTORE, COMPLETE},
      {1, COMPLETE, RESTORE, COMPLETE},
      {2, COMPLETE, RESTORE, COMPLETE},
      {1, failed, RESTORE, failed},
      {2, CANCELLED, BACKUP, CANCELLED},
  };
  for (const Case& c : cases) {
    StatusProvider provider;
    provider.status = c.coordinatorStatus;
    FakeOperation inner("INNER", c.type);
    auto wrapper = makeOwned<coordinator::AutoFailOperation>(provider, inner, std::string("OUTER"));
    Journal journal;
    auto observer = std::make_shared<RecordingObserver>(journal);
    wrapper->addObserver(observer);
    inner.status.numberOfErrors = 2;
    inner.reportStarted();
    inner.reportCompleted(c.outcome, "payload");
    EXPECT_EQ(journal.lines(),
              (std::vector<std::string>{"started OUTER",
                                        "completed OUTER " + operationStateToString(c.expected)}))
        << c.coordinatorStatus << " " << operationStateToString(c.outcome) << " " << c.type;
    EXPECT_EQ(observer->lastPayload, "payload");
    EXPECT_EQ(observer->lastFinal.numberOfErrors, 2u);
  }
}

TEST(AutoFailOperationTest, PassesCallsToTheInnerOperation) {
  StatusProvider provider;
  FakeOperation inner("INNER", RESTORE);
  auto wrapper = makeOwned<coordinator::AutoFailOperation>(provider, inner, std::string("OUTER"));
  EXPECT_EQ(wrapper->getId(), "OUTER");
  EXPECT_EQ(wrapper->getType(), RESTORE);
  wrapper->start();
  wrapper->cancel("vm1", true);
  inner.status.objectName = "x";
  EXPECT_EQ(wrapper->getStatus("vm1").objectName, "vm1");
  EXPECT_EQ(inner.starts, 1);
  EXPECT_EQ(inner.cancels, (std::vector<std::string>{"vm1!"}));

  Journal journal;
  auto observer = std::make_shared<RecordingObserver>(journal);
  wrapper->addObserver(observer);
  inner.reportNotify("vm1", ObjectBusy);
  inner.reportCheckpoint("vm1", COMPLETE);
  wrapper->removeObserver(observer);
  inner.reportStarted();
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"notify OUTER vm1 4", "checkpoint OUTER vm1 COMPLETE"}));
}

}  // namespace
}  // namespace agent::testing
