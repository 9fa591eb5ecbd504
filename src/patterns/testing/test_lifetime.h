#pragma once
// A lifetime manager for components built by hand in tests.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "patterns/lifetime_manager.h"

namespace patterns::testing {

// Own() plays the container's part once the component is held by its shared
// pointer: it sets the owner and runs the OnCreated actions.
class TestLifetime : public LifetimeManagerInterface {
 public:
  std::shared_ptr<void> GetOwner() override { return std::shared_ptr<void>(owner_); }
  std::weak_ptr<void> GetWeakOwner() override { return owner_; }
  void OnCreated(const std::function<void()>& action) override { actions_.push_back(action); }

  void Own(const std::shared_ptr<void>& owner);
  // Whether an OnCreated action waits for Own().
  bool HasPendingActions() const { return !actions_.empty(); }

 private:
  std::weak_ptr<void> owner_;
  std::vector<std::function<void()>> actions_;
};

// A component and its lifetime manager in one block, as the container keeps
// them.
template <class T>
struct Owned {
  TestLifetime lifetime;
  std::unique_ptr<T> object;
};

// make(lifetime) builds the component with the block's lifetime manager.
template <class T, class F>
std::shared_ptr<T> MakeOwned(F&& make) {
  auto block = std::make_shared<Owned<T>>();
  block->object = make(block->lifetime);
  std::shared_ptr<T> component(block, block->object.get());
  block->lifetime.Own(component);
  return component;
}

}  // namespace patterns::testing
