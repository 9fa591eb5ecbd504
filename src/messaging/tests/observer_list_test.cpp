#include "messaging/observer_list.h"

#include <gtest/gtest.h>
#include "patterns/testing/recorders.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "patterns/exception_strategy_interface.h"

namespace tavro {
namespace {

struct Named {
  std::string name;
};

using CountingStrategy = patterns::testing::RecordingStrategy;

// The first observer throws; who else is told depends on the list's mode.
TEST(ObserverList, AThrowingObserverStopsAnUnguardedListOnly) {
  auto thrower = std::make_shared<Named>(Named{"thrower"});
  auto after = std::make_shared<Named>(Named{"after"});
  auto run = [&](ObserverList<Named>& list) {
    std::vector<std::string> told;
    list.add(thrower);
    list.add(after);
    list.notify([&](Named& n) {
      told.push_back(n.name);
      if (n.name == "thrower") throw std::runtime_error("observer failed");
    });
    return told;
  };

  ObserverList<Named> unguarded;
  EXPECT_THROW(run(unguarded), std::runtime_error);

  CountingStrategy strategy;
  ObserverList<Named> guarded(&strategy);
  EXPECT_EQ(run(guarded), (std::vector<std::string>{"thrower", "after"}));
  EXPECT_EQ(strategy.Count(), 1u);

  ObserverList<Named> dropping(nullptr);
  EXPECT_EQ(run(dropping), (std::vector<std::string>{"thrower", "after"}));
}

}  // namespace
}  // namespace tavro
