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

// Records in order, kept in blocks of a fixed capacity: a record never moves
// once made (the generated record class copies where it could move) and a
// block is allocated for many records, where a deque allocates one node per
// record of this size.
class CatalogRecords {
 public:
  static constexpr size_t kBlock = 256;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  agentdata__SafesetEntryInfo& emplace_back();
  void pop_back();
  // Drops the records from `count` on; never grows.
  void truncate(size_t count);
  void clear() { truncate(0); }
  template <class Iterator>
  void assign(Iterator first, Iterator last) {
    clear();
    for (; first != last; ++first) emplace_back() = *first;
  }
  const agentdata__SafesetEntryInfo& operator[](size_t i) const {
    return blocks_[i / kBlock][i % kBlock];
  }
  // Appends the records [first, end) to `out`, one copy each.
  void copyTo(size_t first, size_t end, std::vector<agentdata__SafesetEntryInfo>& out) const;

 private:
  std::vector<std::vector<agentdata__SafesetEntryInfo>> blocks_;
  size_t count_ = 0;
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
  CatalogRecords items;
};

}  // namespace vorm
