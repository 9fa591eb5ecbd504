#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "patterns/exception_strategy_interface.h"

namespace patterns {

// Weak references to observers in registration order. The mutex guards only
// the vector and is never held while an observer runs, so an observer may
// add or remove observers, or call its subject, from inside a call.
template <class Observer>
class ObserverList {
 public:
  // Unguarded: an observer's exception leaves notify at once, and the
  // observers after it miss that notification.
  ObserverList() = default;
  // Guarded: an observer's exception never skips the observers after it; it
  // goes to the exception strategy (none: dropped).
  explicit ObserverList(patterns::ExceptionStrategyInterface* exceptionStrategy)
      : guarded_(true), exceptionStrategy_(exceptionStrategy) {}

  void add(const std::weak_ptr<Observer>& observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(observer);
  }

  // Removes every entry with the same owner.
  void remove(const std::weak_ptr<Observer>& observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(observers_, [&observer](const std::weak_ptr<Observer>& entry) {
      return !entry.owner_before(observer) && !observer.owner_before(entry);
    });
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
      std::shared_ptr<Observer> observer = entry.lock();
      if (!observer) {
        remove(entry);
      } else if (!guarded_) {
        call(*observer);
      } else {
        try {
          call(*observer);
        } catch (...) {
          if (exceptionStrategy_ != nullptr)
            exceptionStrategy_->HandleException(std::current_exception(), 0);
        }
      }
    }
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.size();
  }

 private:
  const bool guarded_ = false;
  patterns::ExceptionStrategyInterface* const exceptionStrategy_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Observer>> observers_;
};

}  // namespace patterns
