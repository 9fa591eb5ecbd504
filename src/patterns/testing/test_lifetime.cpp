#include "patterns/testing/test_lifetime.h"

namespace patterns::testing {

void TestLifetime::Own(const std::shared_ptr<void>& owner) {
  owner_ = owner;
  // An action may register another.
  auto actions = std::move(actions_);
  actions_.clear();
  for (auto& action : actions) action();
}

}  // namespace patterns::testing
