#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace tavro {

// Weakly held observers in attach order. The lock is never held while an
// observer runs, so observers may attach, detach or call their subject.
template <class Observer>
class ObserverList {
 public:
  void Attach(const std::weak_ptr<Observer>& observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(observer);
  }

  // Removes every entry that refers to the same object.
  void Detach(const std::weak_ptr<Observer>& observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(observers_, [&](const std::weak_ptr<Observer>& entry) {
      return !entry.owner_before(observer) && !observer.owner_before(entry);
    });
  }

  // Calls notify(observer) on each live observer; drops the ones gone.
  template <class F>
  void Notify(F&& notify) {
    std::vector<std::weak_ptr<Observer>> observers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      observers = observers_;
    }
    for (const auto& entry : observers) {
      if (auto observer = entry.lock()) {
        notify(*observer);
      } else {
        Detach(entry);
      }
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Observer>> observers_;
};

}  // namespace tavro
