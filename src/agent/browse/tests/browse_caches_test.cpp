#include "agent/browse/browse_caches.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace browse_caches_test {

using vorm::CatalogCache;

std::vector<agentdata__SafesetEntryInfo> Items(int count) {
  std::vector<agentdata__SafesetEntryInfo> items(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) items[static_cast<size_t>(i)].spec.name = std::to_string(i);
  return items;
}

void Store(CatalogCache& cache, int count) {
  const std::vector<agentdata__SafesetEntryInfo> items = Items(count);
  cache.items.assign(items.begin(), items.end());
}

std::vector<std::string> Names(const std::vector<agentdata__SafesetEntryInfo>& items) {
  std::vector<std::string> names;
  for (const agentdata__SafesetEntryInfo& item : items) names.push_back(item.spec.name);
  return names;
}

TEST(CatalogCacheTest, PagesOfTheStore) {
  struct Case {
    int stored;
    uint64_t page;
    bool available;
    int first;
    int count;
  } cases[] = {
      {25, 1, true, 0, 10},           {25, 3, true, 20, 5},
      {25, 4, false, 0, 0},           {25, 0, false, 0, 0},
      {25, 0xFFFFFFFFu, false, 0, 0}, {10, 1, true, 0, 10},
      {10, 2, false, 0, 0},           {0, 1, false, 0, 0},
      {0, 0xFFFFFFFFu, false, 0, 0},
  };
  for (const Case& c : cases) {
    CatalogCache cache(10);
    Store(cache, c.stored);
    // The page is appended behind what the caller holds.
    std::vector<agentdata__SafesetEntryInfo> out = Items(1);
    out[0].spec.name = "held";
    EXPECT_EQ(cache.retrieve(c.page, out), c.available) << c.stored << " " << c.page;
    std::vector<std::string> expected{"held"};
    for (int i = 0; i < c.count; ++i) expected.push_back(std::to_string(c.first + i));
    EXPECT_EQ(Names(out), expected) << c.stored << " " << c.page;
  }
}

TEST(CatalogCacheTest, LastPageCountsAPartialPage) {
  CatalogCache cache(10);
  EXPECT_EQ(cache.lastPage(), 0u);
  Store(cache, 23);
  EXPECT_EQ(cache.lastPage(), 3u);
  Store(cache, 30);
  EXPECT_EQ(cache.lastPage(), 3u);
}

TEST(CatalogCacheTest, PagesAcrossRecordBlocks) {
  constexpr int kBlock = static_cast<int>(vorm::CatalogRecords::kBlock);
  struct Case {
    int stored;
    uint64_t pageSize;
    uint64_t page;
    int first;
    int count;
  } cases[] = {
      {2 * kBlock + 5, 100, 3, 200, 100},  // from the first block into the second
      {2 * kBlock + 5, 2 * kBlock, 1, 0, 2 * kBlock},
      {2 * kBlock + 5, 2 * kBlock, 2, 2 * kBlock, 5},
      {kBlock, kBlock, 1, 0, kBlock},
      {kBlock + 1, kBlock - 1, 2, kBlock - 1, 2},
  };
  for (const Case& c : cases) {
    CatalogCache cache(c.pageSize);
    Store(cache, c.stored);
    std::vector<agentdata__SafesetEntryInfo> out;
    EXPECT_TRUE(cache.retrieve(c.page, out)) << c.stored << " " << c.page;
    std::vector<std::string> expected;
    for (int i = 0; i < c.count; ++i) expected.push_back(std::to_string(c.first + i));
    EXPECT_EQ(Names(out), expected) << c.stored << " " << c.page;
  }
}

TEST(CatalogCacheTest, TruncatedStoreTakesNewRecordsInOrder) {
  constexpr int kBlock = static_cast<int>(vorm::CatalogRecords::kBlock);
  for (const int kept : {0, kBlock - 1, kBlock, kBlock + 1}) {
    CatalogCache cache(1);
    Store(cache, 2 * kBlock + 1);
    cache.items.truncate(static_cast<size_t>(kept));
    ASSERT_EQ(cache.items.size(), static_cast<size_t>(kept));
    for (int i = 0; i < 3; ++i) cache.items.emplace_back().spec.name = "new" + std::to_string(i);
    ASSERT_EQ(cache.items.size(), static_cast<size_t>(kept + 3));
    for (int i = 0; i < kept; ++i)
      EXPECT_EQ(cache.items[static_cast<size_t>(i)].spec.name, std::to_string(i)) << kept;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(cache.items[static_cast<size_t>(kept + i)].spec.name, "new" + std::to_string(i))
          << kept;
  }
}

struct Item {
  explicit Item(int k) : key(k) {}
  int key;
};

TEST(CacheManagerTest, FirstMatchInInsertionOrderAndClearKeepsHeldItems) {
  vorm::CacheManager<Item> cache(nullptr);
  auto first = std::make_shared<Item>(1);
  auto twin = std::make_shared<Item>(1);
  cache.add(first);
  cache.add(twin);
  cache.add(std::make_shared<Item>(2));
  EXPECT_EQ(cache.find([](const Item& item) { return item.key == 1; }), first);
  EXPECT_EQ(cache.find([](const Item& item) { return item.key == 3; }), nullptr);

  std::weak_ptr<Item> dropped = cache.find([](const Item& item) { return item.key == 2; });
  std::shared_ptr<Item> held = cache.find([](const Item& item) { return item.key == 1; });
  first.reset();
  twin.reset();
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  // A request that holds an item keeps it; the cache no longer finds it.
  EXPECT_EQ(held->key, 1);
  EXPECT_TRUE(dropped.expired());
  EXPECT_EQ(cache.find([](const Item&) { return true; }), nullptr);

  // A new item joins as the last entry.
  cache.add(std::make_shared<Item>(4));
  EXPECT_EQ(cache.snapshot().back().item->key, 4);
}

}  // namespace browse_caches_test
