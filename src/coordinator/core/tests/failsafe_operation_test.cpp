#include "coordinator/core/failsafe_operation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "coordinator/core/caching_operation.h"
#include "coordinator/core/testing/operation_test_support.h"

namespace agent {
namespace {

using testing::FakeOperation;
using testing::Journal;
using testing::RecordingObserver;

// Retries every error but those the Hyper-V strategy refuses.
struct FakeStrategy : FailsafeOperationStrategyInterface {
  std::vector<std::shared_ptr<FakeOperation>> attempts;
  std::function<void(FakeOperation&)> onStart;
  std::vector<std::vector<std::string>> attemptObjects;
  std::vector<std::string> finishedWith;
  std::int32_t finalState = 0;
  int finishedCalls = 0;

  void finished(OperationState state, const std::vector<std::string>& failed) override {
    finalState = state;
    finishedWith = failed;
    std::sort(finishedWith.begin(), finishedWith.end());
    ++finishedCalls;
  }
  std::shared_ptr<OperationInterface> createOperation(
      int attempt, const std::vector<std::string>& names) override {
    auto op = std::make_shared<FakeOperation>("attempt" + std::to_string(attempt));
    op->onStart = onStart;
    attempts.push_back(op);
    auto sorted = names;
    std::sort(sorted.begin(), sorted.end());
    attemptObjects.push_back(sorted);
    return op;
  }
  bool isRetriable(int, const std::string&, OperationError error) override {
    switch (error) {
      case ObjectDeferred:
      case ObjectCancelled:
      case ObjectInProgress:
      case ObjectNotSupported:
      case BadParameters:
      case InternalConsistencyFailure:
        return false;
      default:
        return true;
    }
  }
};

struct FailsafeFixture {
  explicit FailsafeFixture(int maximumAttempts,
                           std::vector<std::string> objects = {"A", "B", "C"}) {
    failsafe = testing::makeOwnedWith<FailsafeOperation>([&](testing::TestLifetime& lifetime) {
      return std::make_unique<FailsafeOperation>(
          strategy, lifetime, [] { return std::string("GUID"); }, objects, maximumAttempts);
    });
    failsafe->addObserver(observer);
  }
  FakeOperation& attempt(std::size_t i) { return *strategy.attempts.at(i); }
  std::vector<std::string> lines() { return journal.lines(); }

  FakeStrategy strategy;
  Journal journal;
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>(journal);
  std::shared_ptr<FailsafeOperation> failsafe;
};

TEST(FailsafeOperationTest, RetriesRetriableFailuresOnly) {
  FailsafeFixture f(2);
  EXPECT_EQ(f.failsafe->getId(), "Failsafe Operation GUID");
  f.failsafe->start();
  EXPECT_EQ(f.attempt(0).starts, 1);
  f.attempt(0).reportCheckpoint("C", COMPLETE);
  f.attempt(0).reportNotify("A", ObjectBusy);
  f.attempt(0).reportNotify("B", NetworkFailure);
  f.attempt(0).reportCompleted(makeFailureState(GeneralFailure));
  ASSERT_EQ(f.strategy.attempts.size(), 2u);
  EXPECT_EQ(f.strategy.attemptObjects[1], (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(f.attempt(1).starts, 1);
  auto lines = f.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "started Failsafe Operation GUID");
  EXPECT_EQ(lines[1], "checkpoint Failsafe Operation GUID C COMPLETE");
  std::vector<std::string> announced(lines.begin() + 2, lines.end());
  std::sort(announced.begin(), announced.end());
  EXPECT_EQ(announced, (std::vector<std::string>{"checkpoint Failsafe Operation GUID A STARTING",
                                                 "checkpoint Failsafe Operation GUID B STARTING"}));
  // Routing follows the retry.
  f.attempt(1).status.objectState = RUNNING;
  f.failsafe->getStatus("A");
  EXPECT_EQ(f.attempt(1).statusRequests, 1);
  f.failsafe->getStatus("C");
  EXPECT_EQ(f.attempt(0).statusRequests, 1);

  // A completes in the second attempt: the run of fruitless attempts restarts.
  f.attempt(1).reportCheckpoint("A", COMPLETE);
  f.attempt(1).reportNotify("B", NetworkFailure);
  f.attempt(1).reportCompleted(makeFailureState(GeneralFailure));
  ASSERT_EQ(f.strategy.attempts.size(), 3u);
  f.journal.clear();
  f.attempt(2).reportNotify("B", NetworkFailure);
  OperationStatus last;
  last.operationState = makeFailureState(GeneralFailure);
  last.numberOfWarnings = 1;
  f.attempt(2).reportCompleted(last);
  // fruitlessRun 2 is not above 2: retried once more.
  ASSERT_EQ(f.strategy.attempts.size(), 4u);
  f.attempt(3).reportNotify("B", NetworkFailure);
  f.attempt(3).reportCompleted(last);
  EXPECT_EQ(f.strategy.attempts.size(), 4u);
  EXPECT_EQ(f.journal.lines().back(), "completed Failsafe Operation GUID COMPLETE");
  // Failed at the end, but objects completed: COMPLETE, retried objects as warnings (2 + 1 + 1).
  EXPECT_EQ(f.observer->lastFinal.numberOfWarnings, 1u + 4u);
  EXPECT_EQ(f.strategy.finishedWith, (std::vector<std::string>{"B"}));
  EXPECT_EQ(f.strategy.finalState, COMPLETE);
  auto end = f.journal.lines();
  EXPECT_EQ(end[end.size() - 2], "notify Failsafe Operation GUID B 5");
  EXPECT_EQ(f.failsafe->getStatus("").numberOfWarnings, 4u);
}

TEST(FailsafeOperationTest, FirstErrorKeptAndNonRetriableReportedAtOnce) {
  FailsafeFixture f(2);
  f.failsafe->start();
  f.attempt(0).reportNotify("A", ObjectBusy);
  f.attempt(0).reportNotify("A", BadParameters);
  f.attempt(0).reportNotify("B", ObjectNotSupported);
  f.attempt(0).reportNotify("", ObjectBusy);
  EXPECT_EQ(f.lines(),
            (std::vector<std::string>{
                "started Failsafe Operation GUID", "notify Failsafe Operation GUID A 8",
                "notify Failsafe Operation GUID B 7", "notify Failsafe Operation GUID  4"}));
  f.attempt(0).reportCompleted(makeFailureState(GeneralFailure));
  EXPECT_EQ(f.strategy.attempts.size(), 1u);
  EXPECT_EQ(f.observer->lastFinal.operationState, FAILED_GeneralFailure);
}

TEST(FailsafeOperationTest, AttemptLimitTable) {
  struct Case {
    int maximum;
    bool firstAttemptCompletesOne;
    std::size_t attempts;
  } cases[] = {{0, false, 1}, {1, false, 1}, {1, true, 2}, {2, false, 2}};
  for (const auto& c : cases) {
    FailsafeFixture f(c.maximum);
    f.failsafe->start();
    if (c.firstAttemptCompletesOne) f.attempt(0).reportCheckpoint("C", COMPLETE);
    f.attempt(0).reportNotify("A", ObjectBusy);
    f.attempt(0).reportCompleted(makeFailureState(GeneralFailure));
    if (f.strategy.attempts.size() > 1) {
      f.attempt(1).reportNotify("A", ObjectBusy);
      f.attempt(1).reportCompleted(makeFailureState(GeneralFailure));
    }
    EXPECT_EQ(f.strategy.attempts.size(), c.attempts) << c.maximum << c.firstAttemptCompletesOne;
    EXPECT_EQ(f.strategy.finishedCalls, 1);
  }
}

TEST(FailsafeOperationTest, CancelledOrDeferredEndsWithFailuresReported) {
  for (std::int32_t state : {CANCELLED, DEFERRED}) {
    FailsafeFixture f(5);
    f.failsafe->start();
    f.attempt(0).reportNotify("A", ObjectBusy);
    f.attempt(0).reportCompleted(state);
    EXPECT_EQ(f.strategy.attempts.size(), 1u);
    auto lines = f.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "notify Failsafe Operation GUID A 4");
    EXPECT_EQ(f.observer->lastFinal.operationState, state);
  }
}

TEST(FailsafeOperationTest, ObjectDeferredStopsFurtherAttempts) {
  FailsafeFixture f(5);
  f.failsafe->start();
  f.attempt(0).reportNotify("B", ObjectDeferred);
  f.attempt(0).reportNotify("A", ObjectBusy);
  f.attempt(0).reportCompleted(makeFailureState(GeneralFailure));
  EXPECT_EQ(f.strategy.attempts.size(), 1u);
  EXPECT_EQ(f.strategy.finishedWith, (std::vector<std::string>{"A"}));
}

TEST(FailsafeOperationTest, CancelBeforeStartAndNamedCancel) {
  {
    FailsafeFixture f(5);
    f.failsafe->cancel("", true);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"started Failsafe Operation GUID"}));
    EXPECT_EQ(f.attempt(0).cancels, (std::vector<std::string>{"!"}));
    f.attempt(0).reportNotify("A", ObjectBusy);
    f.attempt(0).reportCompleted(CANCELLED);
    EXPECT_EQ(f.strategy.attempts.size(), 1u);
    f.failsafe->start();  // already left state 0
    EXPECT_EQ(f.attempt(0).starts, 0);
  }
  {
    FailsafeFixture f(5);
    f.failsafe->start();
    f.failsafe->cancel("A", false);
    EXPECT_EQ(f.attempt(0).cancels, (std::vector<std::string>{"A"}));
    f.attempt(0).reportNotify("B", ObjectBusy);
    f.attempt(0).reportCompleted(makeFailureState(GeneralFailure));
    EXPECT_EQ(f.strategy.attempts.size(), 1u);  // no attempt for any object
  }
}

TEST(FailsafeOperationTest, SynchronousAttemptsRetryOnTheDeliveringThread) {
  int round = 0;
  FailsafeFixture f(1, {"A"});
  // Each attempt completes inside its own start; A completes on the third.
  f.strategy.onStart = [&round](FakeOperation& op) {
    ++round;
    if (round < 3) {
      op.reportCheckpoint("X" + std::to_string(round), COMPLETE);
      op.reportNotify("A", ObjectBusy);
      op.reportCompleted(makeFailureState(GeneralFailure));
    } else {
      op.reportCheckpoint("A", COMPLETE);
      op.reportCompleted(COMPLETE);
    }
  };
  f.attempt(0).onStart = f.strategy.onStart;
  f.failsafe->start();
  EXPECT_EQ(f.strategy.attempts.size(), 3u);
  EXPECT_EQ(f.observer->completions, 1);
  EXPECT_EQ(f.observer->lastFinal.operationState, COMPLETE);
  EXPECT_EQ(f.observer->lastFinal.numberOfWarnings, 2u);
  EXPECT_TRUE(f.strategy.finishedWith.empty());
}

TEST(FailsafeOperationTest, CachingWrapperKeepsTheStatusAfterTheEnd) {
  FailsafeFixture f(2, {"A", "B"});
  auto cached = testing::makeOwned<CachingOperation>(*f.failsafe, std::string("cached"));
  auto observer = std::make_shared<RecordingObserver>(f.journal, "cached ");
  cached->addObserver(observer);
  cached->start();
  f.attempt(0).reportCheckpoint("A", COMPLETE);
  f.attempt(0).reportNotify("B", ObjectBusy);
  f.attempt(0).reportCompleted(makeFailureState(GeneralFailure));
  f.attempt(1).reportNotify("B", ObjectNotSupported);
  f.attempt(1).reportCompleted(makeFailureState(GeneralFailure));
  EXPECT_EQ(observer->lastFinal.operationState, COMPLETE);
  EXPECT_EQ(observer->lastFinal.numberOfWarnings, 1u);
  const int asked = f.attempt(1).statusRequests;
  EXPECT_EQ(cached->getStatus("B").objectState, makeFailureState(ObjectNotSupported));
  EXPECT_EQ(cached->getStatus("A").objectState, COMPLETE);
  EXPECT_EQ(cached->getStatus("").operationState, COMPLETE);
  EXPECT_EQ(f.attempt(1).statusRequests, asked);
  EXPECT_EQ(cached->getType(), BACKUP);
}

}  // namespace
}  // namespace agent
