#include "coordinator/workers/work_reporter.h"

#include <gtest/gtest.h>

#include "coordinator/core/console_notifier_interface.h"
#include "coordinator/workers/tests/known_operations.h"

namespace agent::coordinator {
namespace work_reporter_test {

// Keeps every call as "<call> <operation id> <detail>".
class RecordingNotifier : public ConsoleNotifierInterface {
 public:
  void onOperationStarted(const std::string& id) override { calls.push_back("started " + id); }
  void onOperationNotify(const std::string& id, const std::string& object,
                         agent::OperationError error) override {
    calls.push_back("notify " + id + " " + object + " " + std::to_string(error));
  }
  void updateJobStatus(const std::string& id, const agent::OperationStatus& status) override {
    calls.push_back("status " + id + " " + agent::operationStateToString(status.operationState));
  }
  void onOperationCheckpoint(const std::string& id, const agent::OperationStatus& status) override {
    calls.push_back("checkpoint " + id + " " + status.objectName);
  }
  std::vector<std::string> calls;
};

class WorkReporterTest : public ::testing::Test {
 protected:
  // Registered the way the coordinator does: weakly, on every operation.
  std::shared_ptr<agent::testing::ScriptedOperation> Run(const std::string& id) {
    auto operation = operations_.Add(id);
    operation->addObserver(reporter_);
    operation->start();
    return operation;
  }

  RecordingNotifier notifier_;
  agent::testing::KnownOperations operations_;
  std::shared_ptr<WorkReporter> reporter_ = std::make_shared<WorkReporter>(notifier_, operations_);
};

TEST_F(WorkReporterTest, EventsReachTheNotifierByOperationId) {
  auto operation = Run("BACKUP p {1}");
  operation->object("vm1", agent::ObjectBusy);
  agent::OperationStatus status;
  status.objectName = "vm1";
  operation->progress(status);
  operation->finish(agent::COMPLETE);
  EXPECT_EQ(notifier_.calls, (std::vector<std::string>{
                                 "started BACKUP p {1}", "notify BACKUP p {1} vm1 4",
                                 "checkpoint BACKUP p {1} vm1", "status BACKUP p {1} COMPLETE"}));
}

TEST_F(WorkReporterTest, RunningOperationsAnswerStatusAndCancelUntilTheyComplete) {
  auto operation = Run("BACKUP p {1}");
  operation->statuses["vm1"].objectProgress = 10;
  EXPECT_EQ(reporter_->GetStatus("BACKUP p {1}", "vm1").objectProgress, 10u);
  reporter_->Cancel("BACKUP p {1}", "vm1");
  reporter_->Cancel("BACKUP p {2}", "vm1");
  EXPECT_EQ(operation->cancels, std::vector<std::string>{"vm1 keep"});

  operation->finish(agent::COMPLETE);
  EXPECT_EQ(reporter_->GetStatus("BACKUP p {1}", "vm1").objectProgress, 0u);
  reporter_->Cancel("BACKUP p {1}", "vm1");
  EXPECT_EQ(operation->cancels.size(), 1u);
  EXPECT_EQ(reporter_->FindOperationId("vm1"), "");
}

// The reporter's lock is held while the operation cancels; the completion
// that the cancel causes on the same thread must still get through.
TEST_F(WorkReporterTest, ACancelThatCompletesAtOnceEndsTheOperation) {
  class CompletesOnCancel : public agent::testing::ScriptedOperation {
   public:
    using ScriptedOperation::ScriptedOperation;
    void cancel(const std::string&, bool) override { finish(agent::CANCELLED); }
  };
  auto operation = std::make_shared<CompletesOnCancel>("BACKUP p {1}", agent::BACKUP);
  operations_.AddOperation(operation);
  operation->addObserver(reporter_);
  operation->start();
  reporter_->Cancel("BACKUP p {1}", "");
  EXPECT_EQ(notifier_.calls,
            (std::vector<std::string>{"started BACKUP p {1}", "status BACKUP p {1} CANCELLED"}));
  operation->statuses["vm1"].objectProgress = 10;
  EXPECT_EQ(reporter_->FindOperationId("vm1"), "");
}

TEST_F(WorkReporterTest, FindOperationIdGivesTheFirstIdThatKnowsTheObject) {
  auto later = Run("BACKUP b");
  auto earlier = Run("BACKUP a");
  auto other = Run("BACKUP 0");
  struct Case {
    const char* title;
    void (*fill)(agent::OperationStatus&);
  };
  // Each field on its own makes an operation know the object.
  const std::vector<Case> cases = {
      {"object name", [](agent::OperationStatus& s) { s.objectName = "vm1"; }},
      {"status message", [](agent::OperationStatus& s) { s.statusMessage = "busy"; }},
      {"object size", [](agent::OperationStatus& s) { s.objectSize = 1; }},
      {"object progress", [](agent::OperationStatus& s) { s.objectProgress = 1; }},
      {"total objects", [](agent::OperationStatus& s) { s.totalObjects = 1; }},
      {"safeset size", [](agent::OperationStatus& s) { s.safesetSize = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    later->statuses.clear();
    earlier->statuses.clear();
    c.fill(later->statuses["vm1"]);
    c.fill(earlier->statuses["vm1"]);
    EXPECT_EQ(reporter_->FindOperationId("vm1"), "BACKUP a");
  }
  // Fields that do not count.
  earlier->statuses.clear();
  later->statuses.clear();
  later->statuses["vm1"].totalProgress = 5;
  later->statuses["vm1"].numberOfErrors = 1;
  later->statuses["vm1"].operationState = agent::RUNNING;
  EXPECT_EQ(reporter_->FindOperationId("vm1"), "");
  EXPECT_EQ(reporter_->FindOperationId(""), "");
  other->statuses[""].objectName = "everything";
  EXPECT_EQ(reporter_->FindOperationId(""), "");
}

TEST_F(WorkReporterTest, AnOperationDestroyedWithoutCompletingIsSkipped) {
  auto gone = Run("BACKUP a");
  auto alive = Run("BACKUP b");
  gone->statuses["vm1"].objectName = "vm1";
  alive->statuses["vm1"].objectName = "vm1";
  operations_.Forget("BACKUP a");
  gone.reset();

  EXPECT_EQ(reporter_->GetStatus("BACKUP a", "vm1").objectName, "");
  reporter_->Cancel("BACKUP a", "vm1");
  EXPECT_EQ(reporter_->FindOperationId("vm1"), "BACKUP b");
  EXPECT_EQ(reporter_->GetStatus("BACKUP b", "vm1").objectName, "vm1");
}

}  // namespace work_reporter_test
}  // namespace agent::coordinator
