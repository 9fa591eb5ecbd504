#include "coordinator/workers/failsafe_operation_strategy.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "coordinator/workers/tests/known_operations.h"
#include "csl/message_ids.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"

namespace hyperv {
namespace {

using agent::testing::ScriptedOperation;

// What one call of the attempt factory saw.
struct Attempt {
  std::int32_t number;
  std::string retryCount;    // "FAILSAFE_RETRY_COUNT" as the factory read it
  std::string assignments;   // "HyperV.BackupAssignments"
  std::string vaultAddress;  // a task property the strategy leaves alone
  std::shared_ptr<ScriptedOperation> operation;
};

class FailsafeOperationStrategyTest : public ::testing::Test {
 protected:
  FailsafeOperationStrategyTest() {
    // The task's own values of the two keys must never reach an attempt.
    patterns::WriteString(task_, "HyperV.BackupAssignments", "A,B,C");
    patterns::WriteInteger(task_, "FAILSAFE_RETRY_COUNT", 9);
    patterns::WriteString(task_, "Server0.Net_Address", "vault.lab.test");
  }

  FailsafeOperationStrategy::OperationFactory Factory() {
    return [this](std::int32_t number, const patterns::PropertyReaderInterface& properties) {
      if (failNext_) throw std::runtime_error("no attempt");
      Attempt attempt{
          number, std::to_string(patterns::ReadInteger(properties, "FAILSAFE_RETRY_COUNT")),
          patterns::ReadString(properties, "HyperV.BackupAssignments"),
          patterns::ReadString(properties, "Server0.Net_Address"),
          std::make_shared<ScriptedOperation>("attempt " + std::to_string(number), agent::BACKUP)};
      attempts_.push_back(attempt);
      return attempt.operation;
    };
  }

  // "<facility> <number> <severity> <text>" per message.
  std::vector<std::string> Logged() {
    std::vector<std::string> lines;
    for (const I18NMessage::Message& m : log_.Snapshot()) {
      std::string line = std::string(m.GetFacility()) + " " + std::to_string(m.GetNumber()) + " " +
                         std::to_string(m.GetSeverity());
      for (const auto& parameter : m.GetParameters())
        line += " " + std::string(parameter.GetText());
      lines.push_back(line);
    }
    return lines;
  }

  patterns::InMemoryPropertySet task_;
  patterns::testing::RecordingXLog log_;
  std::vector<Attempt> attempts_;
  bool failNext_ = false;
  FailsafeOperationStrategy strategy_{task_, log_, Factory()};
};

const std::string kTitle = "OSTV " + std::to_string(msg::kAgentTitle) + " 1";

TEST_F(FailsafeOperationStrategyTest, EachAttemptSeesItsNumberAndItsMachinesOverTheTask) {
  struct Row {
    int attempt;
    std::vector<std::string> ids;
    std::string assignments;
    std::vector<std::string> logged;
  };
  const Row rows[] = {
      {0, {"A", "B"}, "A,B", {}},
      {2,
       {"B"},
       "B",
       {"OSTV 8383 2 Retrying failed virtual machine B", kTitle,
        "OSTV 8383 1 Previous attempt complete; retrying 1 failed virtual machine(s)."}},
      {1,
       {"C", "A"},
       "C,A",
       {"OSTV 8383 2 Retrying failed virtual machine C",
        "OSTV 8383 2 Retrying failed virtual machine A", kTitle,
        "OSTV 8383 1 Previous attempt complete; retrying 2 failed virtual machine(s)."}},
      {0, {}, "", {}},
      {3,
       {},
       "",
       {kTitle, "OSTV 8383 1 Previous attempt complete; retrying 0 failed virtual machine(s)."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attempt);
    SCOPED_TRACE(row.assignments);
    log_.messages.clear();
    attempts_.clear();
    std::shared_ptr<agent::OperationInterface> operation =
        strategy_.createOperation(row.attempt, row.ids);
    ASSERT_EQ(attempts_.size(), 1u);
    const Attempt& seen = attempts_.front();
    EXPECT_EQ(operation, seen.operation);
    EXPECT_EQ(seen.number, row.attempt);
    EXPECT_EQ(seen.retryCount, std::to_string(row.attempt));
    EXPECT_EQ(seen.assignments, row.assignments);
    EXPECT_EQ(seen.vaultAddress, "vault.lab.test");
    EXPECT_EQ(Logged(), row.logged);
  }
  // The task itself is never changed.
  EXPECT_EQ(patterns::ReadString(task_, "HyperV.BackupAssignments"), "A,B,C");
  EXPECT_EQ(patterns::ReadInteger(task_, "FAILSAFE_RETRY_COUNT"), 9);
}

TEST_F(FailsafeOperationStrategyTest, AFailedCreationPassesThroughAfterTheRetryMessages) {
  failNext_ = true;
  EXPECT_THROW(strategy_.createOperation(1, {"B"}), std::runtime_error);
  EXPECT_EQ(Logged().size(), 3u);
}

TEST_F(FailsafeOperationStrategyTest, RetriesDependOnTheErrorAlone) {
  struct Row {
    std::uint16_t error;
    bool retried;
  };
  const Row rows[] = {
      {agent::GeneralFailure, true},
      {agent::ObjectDeferred, false},
      {agent::ObjectCancelled, false},
      {agent::ObjectNotFound, true},
      {agent::ObjectBusy, true},
      {agent::NetworkFailure, true},
      {agent::ObjectInProgress, false},
      {agent::ObjectNotSupported, false},
      {agent::BadParameters, false},
      {agent::InternalConsistencyFailure, false},
      {agent::WorkerTimeoutFailure, true},
      {11, true},
      {0xFFFF, true},
  };
  for (const Row& row : rows) {
    for (int attempt : {0, 1, 7}) {
      for (const char* id : {"VM1", ""}) {
        EXPECT_EQ(strategy_.isRetriable(attempt, id, static_cast<agent::OperationError>(row.error)),
                  row.retried)
            << "error " << row.error << " attempt " << attempt << " id '" << id << "'";
      }
    }
  }
  EXPECT_TRUE(log_.Snapshot().empty());
}

// The strategy inside the real failsafe loop: only the machine that failed
// with a retryable error comes back, alone, in attempt 1.
TEST_F(FailsafeOperationStrategyTest,
       TheFailsafeLoopRetriesTheNetworkFailureAndNotTheUnsupportedMachine) {
  auto failsafe = patterns::testing::MakeOwned<agent::FailsafeOperation>([&](auto& lifetime) {
    return std::make_unique<agent::FailsafeOperation>(
        strategy_, lifetime, [] { return std::string("ID"); },
        std::vector<std::string>{"VM1", "VM2", "VM3"}, 2);
  });
  ASSERT_EQ(attempts_.size(), 1u);
  EXPECT_EQ(attempts_[0].assignments, "VM1,VM2,VM3");
  EXPECT_TRUE(Logged().empty());

  failsafe->start();
  agent::OperationStatus done;
  done.objectName = "VM1";
  done.objectState = agent::COMPLETE;
  attempts_[0].operation->progress(done);
  attempts_[0].operation->object("VM2", agent::NetworkFailure);
  attempts_[0].operation->object("VM3", agent::ObjectNotSupported);
  attempts_[0].operation->finish(agent::makeFailureState(agent::GeneralFailure));

  ASSERT_EQ(attempts_.size(), 2u);
  EXPECT_EQ(attempts_[1].number, 1);
  EXPECT_EQ(attempts_[1].retryCount, "1");
  EXPECT_EQ(attempts_[1].assignments, "VM2");
  EXPECT_EQ(Logged(),
            (std::vector<std::string>{
                "OSTV 8383 2 Retrying failed virtual machine VM2", kTitle,
                "OSTV 8383 1 Previous attempt complete; retrying 1 failed virtual machine(s)."}));
}

}  // namespace
}  // namespace hyperv
