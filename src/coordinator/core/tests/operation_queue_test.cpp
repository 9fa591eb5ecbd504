#include "coordinator/core/operation_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/message_text.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "csl/message_ids.h"

namespace agent {
namespace {

using testing::FakeOperation;
using testing::Journal;
using testing::makeOwned;
using testing::RecordingObserver;

struct QueueFixture {
  std::shared_ptr<OperationQueue> queue = makeOwned<OperationQueue>();
  Journal journal;
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>(journal);

  std::pair<std::shared_ptr<FakeOperation>, std::shared_ptr<OperationInterface>> add(
      const std::string& id) {
    auto inner = std::make_shared<FakeOperation>(id);
    auto queued = queue->schedule(inner);
    queued->addObserver(observer);
    return {inner, queued};
  }
};

TEST(OperationQueueTest, RunsOneAtATimeAndStartsTheNextOnCompletion) {
  QueueFixture f;
  auto [a, qa] = f.add("a");
  auto [b, qb] = f.add("b");
  EXPECT_EQ(a->starts, 0);  // schedule starts nothing
  qa->start();
  qb->start();
  EXPECT_EQ(a->starts, 1);
  EXPECT_EQ(b->starts, 0);
  const OperationStatus waiting = qb->getStatus("");
  EXPECT_EQ(waiting.statusMessage, renderedMessageText(msg::kOperationQueued));
  EXPECT_EQ(waiting.operationState, STARTING);
  EXPECT_EQ(b->statusRequests, 0);
  EXPECT_EQ(qb->getId(), "b");

  a->reportStarted();
  a->reportCompleted(COMPLETE, "out");
  EXPECT_EQ(b->starts, 1);
  EXPECT_EQ(f.observer->lastPayload, "out");
  qb->getStatus("");
  EXPECT_EQ(b->statusRequests, 1);
  EXPECT_EQ(f.journal.lines(), (std::vector<std::string>{"started a", "completed a COMPLETE"}));
}

TEST(OperationQueueTest, SynchronousCompletionFreesThePlaceAtOnce) {
  QueueFixture f;
  auto [a, qa] = f.add("a");
  auto [b, qb] = f.add("b");
  a->onStart = [](FakeOperation& op) { op.reportCompleted(COMPLETE); };
  qa->start();
  qb->start();
  EXPECT_EQ(b->starts, 1);
}

TEST(OperationQueueTest, CancelledWhileWaitingIsPassedOver) {
  QueueFixture f;
  auto [a, qa] = f.add("a");
  auto [b, qb] = f.add("b");
  auto [c, qc] = f.add("c");
  qa->start();
  qb->start();
  qc->start();
  qb->cancel("", true);
  EXPECT_EQ(b->cancels, (std::vector<std::string>{"!"}));
  b->reportCompleted(CANCELLED);
  a->reportCompleted(COMPLETE);
  EXPECT_EQ(b->starts, 0);
  EXPECT_EQ(c->starts, 1);
  // The count stayed right: after c, a new one starts at once.
  c->reportCompleted(COMPLETE);
  auto [d, qd] = f.add("d");
  qd->start();
  EXPECT_EQ(d->starts, 1);
}

TEST(OperationQueueTest, AThrowingObserverDoesNotStallTheQueue) {
  QueueFixture f;
  struct Thrower : RecordingObserver {
    using RecordingObserver::RecordingObserver;
    void completed(OperationInterface&, const OperationStatus&, const std::string&) override {
      throw std::runtime_error("observer failed");
    }
  };
  auto thrower = std::make_shared<Thrower>(f.journal);
  auto [a, qa] = f.add("a");
  auto [b, qb] = f.add("b");
  qa->addObserver(thrower);
  qa->start();
  qb->start();
  a->reportCompleted(COMPLETE);
  EXPECT_EQ(b->starts, 1);
}

TEST(OperationQueueTest, AStartThatThrowsGivesThePlaceBack) {
  QueueFixture f;
  auto [a, qa] = f.add("a");
  a->onStart = [](FakeOperation&) { throw std::runtime_error("cannot start"); };
  qa->start();
  auto [b, qb] = f.add("b");
  qb->start();
  EXPECT_EQ(b->starts, 1);
}

TEST(OperationQueueTest, StartAfterTheQueueIsGoneNeverRuns) {
  QueueFixture f;
  auto [a, qa] = f.add("a");
  f.queue.reset();
  qa->start();
  EXPECT_EQ(a->starts, 0);
  EXPECT_TRUE(f.journal.lines().empty());
}

TEST(OperationQueueTest, CompositeOfQueuedChildrenRunsThemOneAfterAnother) {
  QueueFixture f;
  CompositeOperationBuilder builder;
  std::vector<std::shared_ptr<FakeOperation>> inners;
  for (const char* id : {"vm1", "vm2", "vm3"}) {
    auto inner = std::make_shared<FakeOperation>(id);
    auto queued = f.queue->schedule(inner);
    builder.addOperation(queued);
    builder.addObject(queued, id);
    inners.push_back(inner);
  }
  builder.setId("plan");
  auto composite = builder.build();
  composite->addObserver(f.observer);
  composite->start();
  EXPECT_EQ(inners[0]->starts, 1);
  EXPECT_EQ(inners[1]->starts, 0);
  inners[0]->reportStarted();
  inners[0]->reportCompleted(COMPLETE);
  EXPECT_EQ(inners[1]->starts, 1);
  inners[1]->reportCompleted(makeFailureState(ObjectBusy));
  EXPECT_EQ(inners[2]->starts, 1);
  inners[2]->reportCompleted(COMPLETE);
  EXPECT_EQ(f.journal.lines(), (std::vector<std::string>{"started plan", "notify plan vm2 4",
                                                         "completed plan COMPLETE"}));
}

}  // namespace
}  // namespace agent
