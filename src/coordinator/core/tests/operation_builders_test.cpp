#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/failure_operation_builder.h"
#include "coordinator/core/message_text.h"
#include "coordinator/core/testing/operation_test_support.h"

namespace agent {
namespace {

using testing::FakeOperation;
using testing::Journal;
using testing::RecordingObserver;

struct BuildersRecordingLog : patterns::XLogWriterInterface {
  std::vector<int> numbers;
  void Write(const I18NMessage::Message& message) override {
    numbers.push_back(message.GetNumber());
  }
};

TEST(FailureOperationBuilderTest, ReportsEveryFailureThenCompletes) {
  auto log = std::make_shared<BuildersRecordingLog>();
  FailureOperationBuilder builder([log] { return log; });
  builder.addFailure("vm1", ObjectNotFound, I18NMessage::Message(1001));
  builder.addFailure("vm1", ObjectBusy, I18NMessage::Message(1002));  // replaces
  const I18NMessage::Message message1003(1003);
  builder.addFailure("vm2", NetworkFailure, message1003);
  builder.setId("F");
  builder.setType(RESTORE);
  EXPECT_EQ(builder.failureCount(), 2u);
  auto op = builder.build();
  EXPECT_EQ(builder.failureCount(), 0u);
  EXPECT_EQ(op->getId(), "F");
  EXPECT_EQ(op->getType(), RESTORE);

  Journal journal;
  auto observer = std::make_shared<RecordingObserver>(journal);
  op->addObserver(observer);
  op->start();
  op->start();
  auto lines = journal.lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.front(), "started F");
  EXPECT_EQ(lines.back(), "completed F FAILED_GeneralFailure");
  std::vector<std::string> middle(lines.begin() + 1, lines.end() - 1);
  std::sort(middle.begin(), middle.end());
  EXPECT_EQ(middle, (std::vector<std::string>{"checkpoint F vm1 FAILED_ObjectBusy",
                                              "checkpoint F vm2 FAILED_NetworkFailure",
                                              "notify F vm1 4", "notify F vm2 5"}));
  std::sort(log->numbers.begin(), log->numbers.end());
  EXPECT_EQ(log->numbers, (std::vector<int>{1002, 1003}));
  EXPECT_EQ(observer->lastFinal.totalObjects, 2u);
  EXPECT_EQ(observer->lastFinal.numberOfErrors, 2u);
  const OperationStatus vm2 = op->getStatus("vm2");
  EXPECT_EQ(vm2.objectName, "vm2");
  EXPECT_EQ(vm2.statusMessage, renderedMessageText(message1003));

  // The builder was reset.
  auto empty = builder.build();
  EXPECT_EQ(empty->getId(), "FAILURES");
  EXPECT_EQ(empty->getType(), BACKUP);
}

TEST(FailureOperationBuilderTest, EmptyAndCancelled) {
  FailureOperationBuilder builder([] { return std::make_shared<BuildersRecordingLog>(); });
  auto op = builder.build();
  Journal journal;
  auto observer = std::make_shared<RecordingObserver>(journal);
  op->addObserver(observer);
  op->cancel("x", false);
  EXPECT_TRUE(journal.lines().empty());
  op->cancel("", false);
  op->start();
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"started FAILURES", "completed FAILURES CANCELLED"}));
  EXPECT_EQ(observer->lastFinal.totalObjects, 0u);

  auto failing = builder.build();
  failing->addObserver(observer);
  failing->start();
  EXPECT_EQ(observer->lastFinal.operationState, FAILED_GeneralFailure);
}

TEST(CombineOperationStatesTest, Table) {
  const std::int32_t F3 = makeFailureState(ObjectNotFound), F8 = makeFailureState(BadParameters);
  struct Case {
    std::int32_t a, b, expected;
  } cases[] = {
      {COMPLETE, COMPLETE, COMPLETE},
      {F3, F3, F3},
      {COMPLETE, F8, COMPLETE},
      {F3, F8, COMPLETE},
      {RUNNING, COMPLETE, RUNNING},
      {USER_REQUEST, COMPLETE, USER_REQUEST},
      {STARTING, RUNNING, RUNNING},
      {STARTING, USER_REQUEST, USER_REQUEST},
      {UNKNOWN_STATE, COMPLETE, UNKNOWN_STATE},
      {RUNNING, UNKNOWN_STATE, UNKNOWN_STATE},
      {DEFERRED, CANCELLED, DEFERRED},
      {CANCELLED, F3, CANCELLED},
      {COMPLETE, DEFERRED, DEFERRED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(combineOperationStates(c.a, c.b), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(combineOperationStates(c.b, c.a), c.expected) << c.b << " " << c.a;
  }
}

TEST(CompositeOperationBuilderTest, MisuseIsRefusedAndEmptyBuildsANullOperation) {
  CompositeOperationBuilder builder;
  auto a = std::make_shared<FakeOperation>("a");
  auto b = std::make_shared<FakeOperation>("b");
  auto expectError = [](auto call, const char* text) {
    try {
      call();
      ADD_FAILURE() << "no exception: " << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  expectError(
      [&] { builder.addObject(a, "x"); },
      "Unable to add object; the given operation has not been added to the composite operation.");
  builder.addOperation(a);
  expectError([&] { builder.addOperation(a); },
              "The given operation has already been added to the composite operation.");
  expectError([&] { builder.setDependency(b, a, 1); },
              "Unable to set dependency; the dependant operation does not exist.");
  expectError([&] { builder.setDependency(a, b, 1); },
              "Unable to set dependency; the prerequisite operation does not exist.");
  expectError([&] { builder.setId(""); }, "The composite operation ID cannot be empty.");

  CompositeOperationBuilder empty;
  auto op = empty.build();
  EXPECT_EQ(op->getId(), "composite");
  Journal journal;
  auto observer = std::make_shared<RecordingObserver>(journal);
  op->addObserver(observer);
  op->start();
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"started composite", "completed composite COMPLETE"}));
}

// Children that complete with a given state when started.
struct CompositeFixture {
  CompositeOperationBuilder builder;
  Journal journal;
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>(journal);
  std::shared_ptr<OperationInterface> composite;

  std::shared_ptr<FakeOperation> child(const std::string& id, std::vector<std::string> objects) {
    auto op = std::make_shared<FakeOperation>(id);
    builder.addOperation(op);
    for (const auto& o : objects) builder.addObject(op, o);
    return op;
  }
  void build() {
    builder.setId("C");
    composite = builder.build();
    composite->addObserver(observer);
  }
};

TEST(CompositeOperationBuilderTest, HardPrerequisiteFailurePassesOnWithoutStarting) {
  CompositeFixture f;
  auto a = f.child("a", {"x"});
  auto b = f.child("b", {"y"});
  f.builder.setDependency(b, a, 1);
  f.build();
  f.composite->start();
  EXPECT_EQ(a->starts, 1);
  EXPECT_EQ(b->starts, 0);
  a->reportStarted();
  a->reportCompleted(makeFailureState(ObjectNotFound));
  EXPECT_EQ(b->starts, 0);
  EXPECT_EQ(f.journal.lines(),
            (std::vector<std::string>{"started C", "notify C x 3", "notify C y 3",
                                      "completed C FAILED_GeneralFailure"}));
}

TEST(CompositeOperationBuilderTest, SoftPrerequisiteFailureStillRunsTheDependant) {
  CompositeFixture f;
  auto a = f.child("a", {"x"});
  auto b = f.child("b", {"y"});
  f.builder.setDependency(b, a, 0);
  f.build();
  f.composite->start();
  a->reportCompleted(makeFailureState(ObjectNotFound));
  EXPECT_EQ(b->starts, 1);
  b->reportCheckpoint("y", COMPLETE);
  b->reportCheckpoint("y", RUNNING);  // object already reported: dropped
  b->reportCompleted(COMPLETE);
  EXPECT_EQ(f.journal.lines(),
            (std::vector<std::string>{"started C", "notify C x 3", "checkpoint C y COMPLETE",
                                      "completed C COMPLETE"}));
}

TEST(CompositeOperationBuilderTest, DeferredPrerequisiteDefersAHardDependant) {
  CompositeFixture f;
  auto a = f.child("a", {"x"});
  auto b = f.child("b", {"y"});
  f.builder.setDependency(b, a, 1);
  f.build();
  f.composite->start();
  a->reportCompleted(makeFailureState(ObjectDeferred));
  EXPECT_EQ(b->starts, 0);
  // b is deferred: the composite ends DEFERRED.
  EXPECT_EQ(f.journal.lines().back(), "completed C DEFERRED");
  EXPECT_EQ(f.journal.lines()[2], "notify C y 1");
}

TEST(CompositeOperationBuilderTest, FinalStateTable) {
  const std::int32_t F = makeFailureState(ObjectBusy);
  struct Case {
    std::int32_t a, b;
    bool aHard;
    std::int32_t expected;
  } cases[] = {
      {COMPLETE, COMPLETE, false, COMPLETE},
      {F, COMPLETE, false, COMPLETE},
      {F, F, false, FAILED_GeneralFailure},
      {CANCELLED, COMPLETE, false, CANCELLED},
      {CANCELLED, DEFERRED, false, DEFERRED},
      {F, CANCELLED, false, CANCELLED},
      // a hard prerequisite's failure does not count: b's alone decides.
      {COMPLETE, F, true, FAILED_GeneralFailure},
  };
  for (const auto& c : cases) {
    CompositeFixture f;
    auto a = f.child("a", {});
    auto b = f.child("b", {});
    auto extra = c.aHard ? f.child("extra", {}) : nullptr;
    if (c.aHard) f.builder.setDependency(extra, a, 1);
    f.build();
    f.composite->start();
    a->reportCompleted(c.a);
    b->reportCompleted(c.b);
    if (extra) extra->reportCompleted(c.b);
    EXPECT_EQ(f.observer->lastFinal.operationState, c.expected) << c.a << " " << c.b;
    EXPECT_EQ(f.observer->completions, 1);
  }
}

TEST(CompositeOperationBuilderTest, CancelOfTheOnlyObjectCancelsTheWholeChild) {
  CompositeFixture f;
  auto a = f.child("a", {"x"});
  auto b = f.child("b", {"x", "y"});
  f.build();
  f.composite->cancel("x", true);
  EXPECT_EQ(a->cancels, (std::vector<std::string>{"!"}));
  EXPECT_EQ(b->cancels, (std::vector<std::string>{"x!"}));
  EXPECT_TRUE(f.journal.lines().empty());  // a named cancel does not start it
  f.composite->cancel("", false);
  EXPECT_EQ(f.journal.lines(), (std::vector<std::string>{"started C"}));
}

TEST(CompositeOperationBuilderTest, StatusSumsChildrenAndCombinesTheObject) {
  struct Case {
    std::int32_t first, second, expected;
  } cases[] = {{COMPLETE, makeFailureState(BadParameters), COMPLETE}, {RUNNING, COMPLETE, RUNNING}};
  for (const auto& c : cases) {
    CompositeFixture f;
    auto a = f.child("a", {"x"});
    auto b = f.child("b", {"x"});
    a->status.totalObjects = 1;
    a->status.objectSize = 10;
    a->status.objectState = static_cast<OperationState>(c.first);
    a->status.operationState = USER_REQUEST;
    b->status.totalObjects = 2;
    b->status.objectSize = 5;
    b->status.objectState = static_cast<OperationState>(c.second);
    b->status.statusMessage = "from b";
    f.build();
    OperationStatus s = f.composite->getStatus("x");
    EXPECT_EQ(s.objectState, c.expected);
    EXPECT_EQ(s.totalObjects, 3u);
    EXPECT_EQ(s.objectSize, 15u);
    EXPECT_EQ(s.operationState, USER_REQUEST);
    EXPECT_EQ(s.statusMessage, "from b");
  }
  CompositeFixture f;
  auto a = f.child("a", {});
  a->statusFor = [](const std::string&) { return OperationStatus(); };
  f.build();
  EXPECT_EQ(f.composite->getStatus("x").objectState, UNKNOWN_STATE);
}

TEST(CompositeOperationBuilderTest, ChildCompletingInsideStartStartsTheNext) {
  CompositeFixture f;
  auto a = f.child("a", {"x"});
  auto b = f.child("b", {"y"});
  f.builder.setDependency(b, a, 1);
  a->onStart = [](FakeOperation& op) {
    op.reportStarted();
    op.reportCompleted(COMPLETE);
  };
  b->onStart = a->onStart;
  f.build();
  f.composite->start();
  EXPECT_EQ(b->starts, 1);
  EXPECT_EQ(f.journal.lines(), (std::vector<std::string>{"started C", "completed C COMPLETE"}));
}

}  // namespace
}  // namespace agent
