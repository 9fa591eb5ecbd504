#pragma once

// A cache of objects the agent keeps between management requests (browsers,
// catalogues, logs). The cache shares ownership with the requests that took
// an object from it, so clearing it never pulls an object from under a
// request still using it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "management/service/management_agent.h"

namespace vorm {

template <class T>
class CacheManager : public AgentCache {
 public:
  using Clock = std::chrono::steady_clock;

  // The first cached object that `accepts` takes, its last use set to now;
  // null when none does.
  template <class Predicate>
  std::shared_ptr<T> Find(Predicate accepts) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& entry : entries_) {
      if (entry.object && accepts(*entry.object)) {
        entry.lastUse = Clock::now();
        return entry.object;
      }
    }
    return nullptr;
  }

  void Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{Clock::now(), std::move(object)});
  }

  // Drops every cached object; one still held by a request lives on until
  // that request lets it go.
  void clear() override {
    std::vector<Entry> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dropped.swap(entries_);
    }
    // The objects are released outside the lock: a destructor may be slow.
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    Clock::time_point lastUse;
    std::shared_ptr<T> object;
  };

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace vorm
