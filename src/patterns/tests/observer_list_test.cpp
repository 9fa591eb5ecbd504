#include "patterns/observer_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "patterns/exception_strategy_interface.h"

namespace patterns {
namespace observer_list_test {

// An observer that says who it is and runs a hook when told.
struct Named {
  std::string name;
  std::function<void()> hook;
};

struct CountingStrategy : ExceptionStrategyInterface {
  int handled = 0;
  void HandleException(std::int32_t) override { ++handled; }
};

std::vector<std::string> notifyAll(ObserverList<Named>& list) {
  std::vector<std::string> told;
  list.notify([&](Named& n) {
    told.push_back(n.name);
    if (n.hook) n.hook();
  });
  return told;
}

TEST(ObserverListTest, OrderExpiryDuplicatesAndRemovalInsideACall) {
  auto a = std::make_shared<Named>(Named{"a", nullptr});
  auto b = std::make_shared<Named>(Named{"b", nullptr});
  auto c = std::make_shared<Named>(Named{"c", nullptr});
  auto gone = std::make_shared<Named>(Named{"gone", nullptr});
  ObserverList<Named> list;
  list.add(a);
  list.add(gone);
  list.add(b);
  list.add(b);  // twice: told twice
  list.add(c);
  gone.reset();
  // a removes itself from inside its own call: no deadlock, the
  // notification in progress goes on.
  a->hook = [&] { list.remove(a); };
  EXPECT_EQ(notifyAll(list), (std::vector<std::string>{"a", "b", "b", "c"}));
  // a is gone from the list, and so is the expired entry.
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(notifyAll(list), (std::vector<std::string>{"b", "b", "c"}));

  // One removal removes both registrations.
  list.remove(b);
  EXPECT_EQ(list.size(), 1u);
  // The expired entry is dropped at the next notification.
  c.reset();
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(notifyAll(list), std::vector<std::string>{});
  EXPECT_EQ(list.size(), 0u);
}

// The first observer throws; who else is told depends on the list's mode.
TEST(ObserverListTest, AThrowingObserverStopsAnUnguardedListOnly) {
  auto thrower = std::make_shared<Named>(
      Named{"thrower", [] { throw std::runtime_error("observer failed"); }});
  auto after = std::make_shared<Named>(Named{"after", nullptr});
  auto run = [&](ObserverList<Named>& list) {
    list.add(thrower);
    list.add(after);
    return notifyAll(list);
  };

  ObserverList<Named> unguarded;
  EXPECT_THROW(run(unguarded), std::runtime_error);

  CountingStrategy strategy;
  ObserverList<Named> guarded(&strategy);
  EXPECT_EQ(run(guarded), (std::vector<std::string>{"thrower", "after"}));
  EXPECT_EQ(strategy.handled, 1);

  ObserverList<Named> dropping(nullptr);
  EXPECT_EQ(run(dropping), (std::vector<std::string>{"thrower", "after"}));
}

}  // namespace observer_list_test
}  // namespace patterns
