#pragma once

#include <memory>

namespace patterns {

// A shared pointer to `object` that shares the ownership of the component's
// owner, as given by its lifetime manager's GetOwner (which throws
// std::bad_weak_ptr when the owner is gone). Components derive from it the
// weak pointers they hand to MakeAsync, so callbacks never keep them alive
// beyond their owner.
template <class LifetimeManager, class T>
std::shared_ptr<T> ShareWithLifetime(LifetimeManager& lifetimeManager, T* object) {
  return std::shared_ptr<T>(lifetimeManager.GetOwner(), object);
}

}  // namespace patterns
