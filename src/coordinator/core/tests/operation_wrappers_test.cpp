#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "coordinator/core/caching_operation.h"
#include "coordinator/core/message_text.h"
#include "coordinator/core/null_operation.h"
#include "coordinator/core/proxy_operation.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"

namespace agent {
namespace {

using testing::FakeOperation;
using testing::Journal;
using testing::makeOwned;
using testing::RecordingObserver;

TEST(NullOperationTest, PassesThroughToItsStopState) {
  Journal journal;
  auto observer = std::make_shared<RecordingObserver>(journal);
  NullOperation op("n", RESTORE, DEFERRED);
  op.addObserver(observer);
  op.start();
  op.start();
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"started n", "completed n DEFERRED"}));
  EXPECT_EQ(op.getStatus("x").objectName, "x");
  EXPECT_EQ(op.getStatus("").operationState, DEFERRED);
  EXPECT_EQ(op.getType(), RESTORE);
  EXPECT_TRUE(observer->lastPayload.empty());
}

TEST(NullOperationTest, CancelBeforeStartAndNamedCancel) {
  Journal journal;
  auto observer = std::make_shared<RecordingObserver>(journal);
  NullOperation op("n", BACKUP);
  op.addObserver(observer);
  op.cancel("vm", true);
  EXPECT_TRUE(journal.lines().empty());
  op.cancel("", false);
  op.start();
  op.cancel("", false);
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"started n", "completed n CANCELLED"}));
}

TEST(NullOperationTest, RacingStartAndCancelNotifyOnceEach) {
  for (int round = 0; round < 100; ++round) {
    Journal journal;
    auto observer = std::make_shared<RecordingObserver>(journal);
    NullOperation op("n", BACKUP);
    op.addObserver(observer);
    std::atomic<bool> go{false};
    std::thread starter([&] {
      while (!go) {
      }
      op.start();
    });
    std::thread canceller([&] {
      while (!go) {
      }
      op.cancel("", false);
    });
    go = true;
    starter.join();
    canceller.join();
    auto lines = journal.lines();
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0] == "completed n COMPLETE" || lines[0] == "completed n CANCELLED")
        << lines[0];
    EXPECT_EQ(lines[1], "started n");
  }
}

TEST(NullOperationTest, RejectsANonStopState) {
  for (std::int32_t bad : {0, 1, 2, 0xFFFF}) {
    try {
      NullOperation op("n", BACKUP, bad);
      FAIL() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "An operation cannot stop in a non-stop state.");
    }
  }
  EXPECT_NO_THROW(NullOperation("n", BACKUP, FAILED_GeneralFailure));
}

// An observer that runs a hook when told the operation started.
struct HookObserver : RecordingObserver {
  using RecordingObserver::RecordingObserver;
  std::function<void()> hook;
  void started(OperationInterface& o) override {
    RecordingObserver::started(o);
    if (hook) hook();
  }
};

struct LastErrorStrategy : patterns::ExceptionStrategyInterface {
  int handled = 0;
  std::string last;
  void HandleException(std::exception_ptr error, std::int32_t) override {
    ++handled;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      last = e.what();
    }
  }
};

// The operation notifies with no lock of its own held: an observer may detach
// itself from inside a call, and the notification in progress goes on.
TEST(NullOperationTest, AnObserverMayDetachItselfInsideACall) {
  Journal journal;
  NullOperation op("op", BACKUP);
  auto a = std::make_shared<HookObserver>(journal, "a ");
  auto b = std::make_shared<RecordingObserver>(journal, "b ");
  op.addObserver(a);
  op.addObserver(b);
  a->hook = [&] { op.removeObserver(a); };
  op.start();
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"a started op", "b started op", "b completed op COMPLETE"}));
}

// The operation's exception strategy guards its observers.
TEST(NullOperationTest, AThrowingObserverSkipsNoLaterObserver) {
  Journal journal;
  LastErrorStrategy strategy;
  NullOperation op("op", BACKUP, COMPLETE, &strategy);
  auto thrower = std::make_shared<HookObserver>(journal, "t ");
  thrower->hook = [] { throw std::runtime_error("observer failed"); };
  auto after = std::make_shared<RecordingObserver>(journal, "after ");
  op.addObserver(thrower);
  op.addObserver(after);
  op.start();
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"t started op", "after started op", "t completed op COMPLETE",
                                      "after completed op COMPLETE"}));
  EXPECT_EQ(strategy.handled, 1);
  EXPECT_EQ(strategy.last, "observer failed");
}

TEST(ProxyOperationTest, StartedBeforeAssignStartsTheInnerOnAssignment) {
  Journal journal;
  auto proxy = makeOwned<ProxyOperation>("p", BACKUP);
  auto observer = std::make_shared<RecordingObserver>(journal);
  proxy->addObserver(observer);
  proxy->start();
  EXPECT_TRUE(journal.lines().empty());  // started comes from the inner operation
  EXPECT_EQ(proxy->getStatus("").statusMessage, renderedMessageText(msg::kOperationRunning));
  EXPECT_EQ(proxy->getStatus("").operationState, RUNNING);

  auto inner = std::make_shared<FakeOperation>("inner");
  inner->status.statusMessage = "inner status";
  EXPECT_TRUE(proxy->assign(inner));
  EXPECT_EQ(inner->starts, 1);
  inner->reportStarted();
  inner->reportNotify("vm", ObjectBusy);
  inner->reportCompleted(COMPLETE, "payload");
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"started p", "notify p vm 4", "completed p COMPLETE"}));
  EXPECT_EQ(observer->lastPayload, "payload");
  EXPECT_EQ(proxy->getStatus("").statusMessage, "inner status");

  proxy->cancel("vm", true);
  EXPECT_TRUE(inner->cancels.empty());  // stopped: nothing passed on
  EXPECT_THROW(proxy->assign(std::make_shared<FakeOperation>("second")), std::logic_error);
}

TEST(ProxyOperationTest, AssignedBeforeStartAndObserversAttachedLater) {
  Journal journal;
  auto proxy = makeOwned<ProxyOperation>("p", BACKUP);
  auto inner = std::make_shared<FakeOperation>("inner");
  EXPECT_TRUE(proxy->assign(inner));
  EXPECT_EQ(inner->starts, 0);
  auto observer = std::make_shared<RecordingObserver>(journal);
  proxy->addObserver(observer);
  proxy->start();
  EXPECT_EQ(inner->starts, 1);
  proxy->cancel("vm", true);
  EXPECT_EQ(inner->cancels, (std::vector<std::string>{"vm!"}));
  inner->reportCompleted(CANCELLED);
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"completed p CANCELLED"}));
}

TEST(ProxyOperationTest, CancelledBeforeAssignReportsItselfAndRefusesTheOperation) {
  Journal journal;
  auto proxy = makeOwned<ProxyOperation>("p", RESTORE);
  auto observer = std::make_shared<RecordingObserver>(journal);
  proxy->addObserver(observer);
  proxy->cancel("vm", false);
  EXPECT_TRUE(journal.lines().empty());
  proxy->cancel("", false);
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"started p", "completed p CANCELLED"}));
  EXPECT_EQ(observer->lastFinal.statusMessage, renderedMessageText(msg::kRestoreCancelled));

  auto inner = std::make_shared<FakeOperation>("inner");
  EXPECT_FALSE(proxy->assign(inner));
  EXPECT_EQ(inner->starts, 0);
  EXPECT_EQ(inner->observers.size(), 0u);
}

TEST(ProxyOperationTest, MessageReplacesTheDefaultText) {
  auto proxy = makeOwned<ProxyOperation>("p", BACKUP);
  proxy->start();
  I18NMessage::Message message(msg::kAgentTitle);
  proxy->setMessage(message);
  EXPECT_EQ(proxy->getStatus("").statusMessage, renderedMessageText(message));
  EXPECT_EQ(makeOwned<ProxyOperation>("q", BACKUP)->getStatus("").statusMessage, "");
}

struct CachingFixture {
  FakeOperation inner{"inner"};
  std::shared_ptr<CachingOperation> caching =
      makeOwned<CachingOperation>(inner, std::string("cache"));
  Journal journal;
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>(journal);
  CachingFixture() { caching->addObserver(observer); }
};

TEST(CachingOperationTest, AnswersFromTheCacheOnceTheInnerCompleted) {
  CachingFixture f;
  f.inner.status.totalObjects = 5;
  f.inner.status.totalProgress = 100;
  f.inner.status.operationState = RUNNING;
  EXPECT_EQ(f.caching->getStatus("").totalProgress, 100u);
  // Smaller totals never lower the cached ones.
  f.inner.status.totalProgress = 40;
  f.inner.status.safesetSize = 9;
  OperationStatus s = f.caching->getStatus("");
  EXPECT_EQ(s.totalProgress, 100u);
  EXPECT_EQ(s.safesetSize, 9u);
  EXPECT_EQ(s.totalObjects, 5u);

  OperationStatus finalStatus;
  finalStatus.operationState = COMPLETE;
  finalStatus.numberOfErrors = 2;
  f.inner.reportCompleted(finalStatus, "done");
  EXPECT_EQ(f.observer->lastPayload, "done");
  const int asked = f.inner.statusRequests;
  s = f.caching->getStatus("");
  EXPECT_EQ(f.inner.statusRequests, asked);
  EXPECT_EQ(s.operationState, COMPLETE);
  EXPECT_EQ(s.totalProgress, 100u);
  EXPECT_EQ(s.numberOfErrors, 2u);
  EXPECT_EQ(f.caching->getId(), "cache");
  EXPECT_EQ(f.journal.lines(), (std::vector<std::string>{"completed cache COMPLETE"}));
}

TEST(CachingOperationTest, ObjectEntriesFromNotificationsAndCheckpoints) {
  CachingFixture f;
  f.inner.status.operationState = RUNNING;
  OperationStatus done;
  done.objectName = "a";
  done.objectState = COMPLETE;
  done.objectSize = 77;
  done.statusMessage = "a done";
  f.inner.reportCheckpoint(done);
  // Cancelling an object that already completed keeps its entry but is passed on.
  f.inner.reportNotify("a", ObjectCancelled);
  f.inner.reportNotify("b", ObjectDeferred);
  f.inner.reportNotify("c", ObjectNotFound);
  f.inner.reportNotify("", ObjectBusy);

  const int asked = f.inner.statusRequests;
  OperationStatus a = f.caching->getStatus("a");
  EXPECT_EQ(a.objectState, COMPLETE);
  EXPECT_EQ(a.objectSize, 77u);
  EXPECT_EQ(a.statusMessage, "a done");
  OperationStatus b = f.caching->getStatus("b");
  EXPECT_EQ(b.objectState, DEFERRED);
  EXPECT_EQ(b.statusMessage, renderedMessageText(msg::kObjectDeferred));
  OperationStatus c = f.caching->getStatus("c");
  EXPECT_EQ(c.objectState, makeFailureState(ObjectNotFound));
  EXPECT_EQ(c.statusMessage, renderedMessageText(msg::kBackupFailed));
  EXPECT_EQ(f.inner.statusRequests, asked);
  // An object not yet stopped is asked of the inner operation.
  f.caching->getStatus("d");
  EXPECT_EQ(f.inner.statusRequests, asked + 1);
  EXPECT_EQ(f.journal.lines(),
            (std::vector<std::string>{"checkpoint cache a COMPLETE", "notify cache a 2",
                                      "notify cache b 1", "notify cache c 3", "notify cache  4"}));
}

TEST(CachingOperationTest, StartCancelAndTypeGoToTheInner) {
  FakeOperation inner("inner", RESTORE);
  auto caching = makeOwned<CachingOperation>(inner, std::string("cache"));
  caching->start();
  caching->cancel("x", true);
  EXPECT_EQ(inner.starts, 1);
  EXPECT_EQ(inner.cancels, (std::vector<std::string>{"x!"}));
  EXPECT_EQ(caching->getType(), RESTORE);
  inner.reportNotify("x", ObjectCancelled);
  EXPECT_EQ(caching->getStatus("x").statusMessage, renderedMessageText(msg::kRestoreCancelled));
}

TEST(CachingOperationTest, AnInnerStatusErrorLeavesTheCacheUnchanged) {
  CachingFixture f;
  f.inner.status.totalObjects = 3;
  f.inner.status.operationState = RUNNING;
  f.caching->getStatus("");
  f.inner.statusFor = [](const std::string&) -> OperationStatus {
    throw std::runtime_error("gone");
  };
  EXPECT_THROW(f.caching->getStatus(""), std::runtime_error);
  f.inner.statusFor = nullptr;
  f.inner.status.totalObjects = 0;
  EXPECT_EQ(f.caching->getStatus("").totalObjects, 3u);
}

}  // namespace
}  // namespace agent
