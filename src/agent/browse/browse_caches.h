#pragma once

// The process-wide caches of browse objects (safeset catalogues, log files)
// and the page store of a catalogue object.
//
// A cache holds shared pointers: clearing drops only the cache's
// references, so an object a request still uses lives until that request
// lets it go, while no later lookup finds it.

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "management/service/management_agent.h"
#include "soapH.h"

namespace vorm {

class AgentInfo;

template <class T>
class CacheManager : public AgentCache {
 public:
  struct CacheEntry {
    int64_t lastUsed = 0;
    std::shared_ptr<T> item;
  };

  explicit CacheManager(AgentInfo* info) : agentInfo(info) {}
  CacheManager(const CacheManager&) = delete;
  CacheManager& operator=(const CacheManager&) = delete;
  ~CacheManager() override { clear(); }

  void add(std::shared_ptr<T> item) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    entries_.push_back(CacheEntry{now(), std::move(item)});
  }

  // The first entry, in insertion order, whose item the predicate accepts;
  // its lastUsed is refreshed. Null on a miss.
  template <class Predicate>
  std::shared_ptr<T> find(Predicate accepts) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (CacheEntry& entry : entries_) {
      if (entry.item && accepts(*entry.item)) {
        entry.lastUsed = now();
        return entry.item;
      }
    }
    return nullptr;
  }

  // Refreshes lastUsed of every entry the predicate accepts.
  template <class Predicate>
  void touch(Predicate accepts) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (CacheEntry& entry : entries_)
      if (entry.item && accepts(*entry.item)) entry.lastUsed = now();
  }

  void clear() override {
    std::vector<CacheEntry> dropped;
    {
      std::lock_guard<std::recursive_mutex> guard(mutex_);
      dropped.swap(entries_);
    }
    // The cache's references go outside the lock: a destructor that runs
    // here never holds up another request's lookup.
  }

  size_t size() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return entries_.size();
  }

  // A copy of the entries, in insertion order.
  std::vector<CacheEntry> snapshot() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return entries_;
  }

  AgentInfo* agentInfo;

 private:
  static int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

  mutable std::recursive_mutex mutex_;
  std::vector<CacheEntry> entries_;
};

// The records a catalogue's browser produced so far, in order, with the
// page arithmetic of the paging code. Used by one request at a time.
class CatalogCache {
 public:
  explicit CatalogCache(uint64_t size = 0) : pageSize(size) {}

  // Appends the items of page `page` (from 1) to `out`; false, leaving
  // `out` unchanged, when none of them is stored. Pages 0 and 0xFFFFFFFF
  // are never stored.
  bool retrieve(uint64_t page, std::vector<agentdata__SafesetEntryInfo>& out) const;
  // The number of the last stored page, 0 when none is.
  uint64_t lastPage() const;

  uint64_t pageSize;
  // A deque: the generated record class copies where it could move, and a
  // growing vector would copy every stored record again.
  std::deque<agentdata__SafesetEntryInfo> items;
};

}  // namespace vorm
