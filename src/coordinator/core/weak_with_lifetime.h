#pragma once

#include <memory>

#include "patterns/lifetime_manager.h"

namespace agent {

// A weak reference to an object of the lifetime manager's owner that shares
// the owner's lifetime; empty when the owner is not (or no longer) there.
template <class T>
std::weak_ptr<T> weakWithLifetime(patterns::LifetimeManagerInterface& lifetimeManager, T* object) {
  std::shared_ptr<void> owner = lifetimeManager.GetWeakOwner().lock();
  if (!owner) return {};
  return std::shared_ptr<T>(owner, object);
}

}  // namespace agent
