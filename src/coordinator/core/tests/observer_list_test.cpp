#include <gtest/gtest.h>
#include "patterns/testing/recorders.h"

#include <stdexcept>

#include "coordinator/core/null_operation.h"
#include "messaging/observer_list.h"
#include "coordinator/core/operation_interface.h"
#include "operation_test_support.h"

namespace agent {
namespace {

using testing::Journal;
using testing::RecordingObserver;

// An observer that runs a hook in each call.
struct HookObserver : RecordingObserver {
  using RecordingObserver::RecordingObserver;
  std::function<void()> hook;
  void started(OperationInterface& o) override {
    RecordingObserver::started(o);
    if (hook) hook();
  }
};

using CountingStrategy = patterns::testing::RecordingStrategy;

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
  tavro::ObserverList<OperationObserverInterface> list;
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
  ASSERT_EQ(strategy.Count(), 1u);
  EXPECT_EQ(strategy.texts.back(), "observer failed");
}

}  // namespace
}  // namespace agent
