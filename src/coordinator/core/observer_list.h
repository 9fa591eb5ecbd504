#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "patterns/exception_strategy_interface.h"
#include "patterns/lifetime_manager.h"

namespace agent {

// Weak references to observers in registration order. The mutex guards only
// the vector and is never held while an observer runs, so an observer may
// add or remove observers, or call its subject, from inside a call.
//
// An observer's exception never skips the observers after it: each call is
// guarded and the exception goes to the exception strategy (none: dropped).
template <class Observer>
class ObserverList {
 public:
  explicit ObserverList(patterns::ExceptionStrategyInterface* exceptionStrategy = nullptr)
      : exceptionStrategy_(exceptionStrategy) {}

  void add(const std::weak_ptr<Observer>& observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(observer);
  }

  // Removes the first entry with the same owner and every later one of it.
  void remove(const std::weak_ptr<Observer>& observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto sameOwner = [&observer](const std::weak_ptr<Observer>& entry) {
      return !entry.owner_before(observer) && !observer.owner_before(entry);
    };
    std::erase_if(observers_, sameOwner);
  }

  // Calls call(observer) for each live observer in registration order;
  // entries whose owner is gone are removed.
  template <class Call>
  void notify(Call&& call) {
    std::vector<std::weak_ptr<Observer>> copy;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      copy = observers_;
    }
    for (const auto& entry : copy) {
      if (std::shared_ptr<Observer> observer = entry.lock()) {
        try {
          call(*observer);
        } catch (...) {
          if (exceptionStrategy_ != nullptr) exceptionStrategy_->HandleException(0);
        }
      } else {
        remove(entry);
      }
    }
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.size();
  }

 private:
  patterns::ExceptionStrategyInterface* const exceptionStrategy_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Observer>> observers_;
};

// A weak reference to an object of the lifetime manager's owner that shares
// the owner's lifetime; empty when the owner is not (or no longer) there.
template <class T>
std::weak_ptr<T> weakWithLifetime(patterns::LifetimeManagerInterface& lifetimeManager, T* object) {
  std::shared_ptr<void> owner = lifetimeManager.GetWeakOwner().lock();
  if (!owner) return {};
  return std::shared_ptr<T>(owner, object);
}

}  // namespace agent
