#include <gtest/gtest.h>

#include <stdexcept>

#include "coordinator/core/null_operation.h"
#include "coordinator/core/observer_list.h"
#include "coordinator/core/operation_interface.h"
#include "operation_test_support.h"

namespace agent {
namespace {

using testing::Journal;
using testing::RecordingObserver;

TEST(OperationModelTest, StateTexts) {
  struct Case {
    std::int32_t state;
    const char* text;
  } cases[] = {{0, "STARTING"},
               {1, "USER_REQUEST"},
               {2, "RUNNING"},
               {3, "COMPLETE"},
               {4, "CANCELLED"},
               {5, "DEFERRED"},
               {6, "UNKNOWN"},
               {0xFFFF, "UNKNOWN"},
               {static_cast<std::int32_t>(0x80000000u), "FAILED_GeneralFailure"},
               {static_cast<std::int32_t>(0x80000003u), "FAILED_ObjectNotFound"},
               {static_cast<std::int32_t>(0x8000000Au), "FAILED_WorkerTimeoutFailure"}};
  for (const auto& c : cases) EXPECT_EQ(operationStateToString(c.state), c.text) << c.state;
  try {
    operationStateToString(static_cast<std::int32_t>(0x8000000Bu));
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid operation error value");
  }
}

TEST(OperationModelTest, StopAndFailureStates) {
  for (std::int32_t s : {3, 4, 5, -1, INT32_MIN}) EXPECT_TRUE(isStopState(s)) << s;
  for (std::int32_t s : {0, 1, 2, 6, 0xFFFF, INT32_MAX}) EXPECT_FALSE(isStopState(s)) << s;
  EXPECT_EQ(makeFailureState(ObjectBusy), static_cast<std::int32_t>(0x80000004u));
  EXPECT_EQ(makeFailureState(0x12345), static_cast<std::int32_t>(0x80002345u));
  EXPECT_EQ(failureStateError(makeFailureState(BadParameters)), BadParameters);
  try {
    failureStateError(COMPLETE);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The given state is not a failure state.");
  }
}

TEST(OperationModelTest, PlatformTexts) {
  EXPECT_EQ(backupPlatformToString(HyperV), "Hyper-V");
  EXPECT_EQ(backupPlatformToString(VMware), "VMware");
  EXPECT_EQ(backupPlatformFromString("hyper-v"), HyperV);
  EXPECT_EQ(backupPlatformFromString("VMWARE"), VMware);
  try {
    backupPlatformFromString("Hyper V");
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Hyper V is not a valid backup platform string");
  }
  try {
    backupPlatformToString(7);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "7 is not a valid backup platform value");
  }
}

// An observer that runs a hook in each call.
struct HookObserver : RecordingObserver {
  using RecordingObserver::RecordingObserver;
  std::function<void()> hook;
  void started(OperationInterface& o) override {
    RecordingObserver::started(o);
    if (hook) hook();
  }
};

struct CountingStrategy : patterns::ExceptionStrategyInterface {
  int handled = 0;
  std::string last;
  void HandleException(std::int32_t) override {
    ++handled;
    try {
      throw;
    } catch (const std::exception& e) {
      last = e.what();
    }
  }
};

TEST(ObserverListTest, OrderExpiryDuplicatesAndRemovalInsideACall) {
  Journal journal;
  NullOperation op("op", BACKUP);
  auto a = std::make_shared<HookObserver>(journal, "a ");
  auto b = std::make_shared<RecordingObserver>(journal, "b ");
  auto c = std::make_shared<RecordingObserver>(journal, "c ");
  auto gone = std::make_shared<RecordingObserver>(journal, "gone ");
  op.addObserver(a);
  op.addObserver(gone);
  op.addObserver(b);
  op.addObserver(b);  // twice: told twice
  op.addObserver(c);
  gone.reset();
  // a removes itself from inside its own call: no deadlock, the
  // notification in progress goes on.
  a->hook = [&] { op.removeObserver(a); };
  op.start();
  const auto lines = journal.lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "a started op");
  EXPECT_EQ(lines[1], "b started op");
  EXPECT_EQ(lines[2], "b started op");
  EXPECT_EQ(lines[3], "c started op");
  EXPECT_EQ(lines[4], "b completed op COMPLETE");
  EXPECT_EQ(lines[5], "b completed op COMPLETE");
  EXPECT_EQ(lines[6], "c completed op COMPLETE");

  // One removal removes both registrations.
  ObserverList<OperationObserverInterface> list;
  list.add(b);
  list.add(c);
  list.add(b);
  list.remove(b);
  EXPECT_EQ(list.size(), 1u);
  // The expired entry was dropped at the first notification.
  c.reset();
  list.notify([](OperationObserverInterface&) {});
  EXPECT_EQ(list.size(), 0u);
}

TEST(ObserverListTest, AThrowingObserverSkipsNoLaterObserver) {
  Journal journal;
  CountingStrategy strategy;
  NullOperation op("op", BACKUP, COMPLETE, &strategy);
  auto thrower = std::make_shared<HookObserver>(journal, "t ");
  thrower->hook = [] { throw std::runtime_error("observer failed"); };
  auto after = std::make_shared<RecordingObserver>(journal, "after ");
  op.addObserver(thrower);
  op.addObserver(after);
  op.start();
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"t started op", "after started op", "t completed op COMPLETE",
                                                       "after completed op COMPLETE"}));
  EXPECT_EQ(strategy.handled, 1);
  EXPECT_EQ(strategy.last, "observer failed");
}

}  // namespace
}  // namespace agent
