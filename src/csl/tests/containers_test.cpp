#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "csl/io_buffer.h"
#include "csl/v_array.h"

namespace {

// An element that counts its deletions and orders by value.
struct Counted : VObject {
  Counted(int v, int* deleted) : value(v), deletions(deleted) {}
  ~Counted() override { ++*deletions; }
  int Compare(const VObject* other) const override {
    return value - static_cast<const Counted*>(other)->value;
  }
  int value;
  int* deletions;
};

TEST(VArray, GrowsByItsStep) {
  int deleted = 0;
  {
    VArray array;
    EXPECT_EQ(array.GetCapacity(), 10);
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(array.InsertAt(new Counted(i, &deleted), -1));
    EXPECT_EQ(array.GetCapacity(), 20);
    EXPECT_EQ(array.GetCount(), 11);
    EXPECT_EQ(array.GetAt(-1), nullptr);
    EXPECT_EQ(array.GetAt(11), nullptr);
    Counted* first = new Counted(-1, &deleted);
    ASSERT_TRUE(array.InsertAt(first, 0));
    EXPECT_EQ(array.Find(first), 0);
    EXPECT_EQ(static_cast<Counted*>(array.GetAt(1))->value, 0);
  }
  EXPECT_EQ(deleted, 12);  // an owning array deletes its elements
}

TEST(VArray, StepZeroRefusesToGrow) {
  int deleted = 0;
  VArray array;
  array.SetGrowBy(0);
  ASSERT_TRUE(array.SetCapacity(1));
  ASSERT_TRUE(array.InsertAt(new Counted(1, &deleted), -1));
  Counted extra(2, &deleted);
  EXPECT_FALSE(array.InsertAt(&extra, -1));
  EXPECT_EQ(array.GetCount(), 1);
  EXPECT_FALSE(array.SetCapacity(0));
}

TEST(VArray, RemovalModes) {
  int deleted = 0;
  VArray owning;
  auto* a = new Counted(1, &deleted);
  owning.InsertAt(a, -1);
  owning.InsertAt(new Counted(2, &deleted), -1);
  owning.InsertAt(new Counted(3, &deleted), -1);
  VObject* kept = owning.RemoveAt(0, 1);
  EXPECT_EQ(kept, a);
  EXPECT_EQ(deleted, 0);
  delete kept;
  EXPECT_EQ(owning.RemoveAt(-1, 2), nullptr);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(owning.GetCount(), 1);
  EXPECT_TRUE(owning.SetAt(new Counted(9, &deleted), 0, 2));
  EXPECT_EQ(deleted, 3);

  VArray borrowing;
  borrowing.SetOwnsElements(false);
  Counted local(5, &deleted);
  borrowing.InsertAt(&local, -1);
  EXPECT_EQ(borrowing.RemoveAt(0, 2), &local);
  EXPECT_EQ(deleted, 3);
}

TEST(VArray, SortsByCompare) {
  int deleted = 0;
  VArray array;
  array.Sort();  // empty: nothing
  for (int v : {5, 1, 4, 2, 3}) array.InsertAt(new Counted(v, &deleted), -1);
  array.Sort();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<Counted*>(array.GetAt(i))->value, i + 1);
  array.RemoveAll(2);
  EXPECT_EQ(deleted, 5);
  EXPECT_EQ(array.GetCapacity(), 0);
  EXPECT_TRUE(array.InsertAt(new Counted(7, &deleted), -1));
}

TEST(IoBuffer, CopyPadAndCompact) {
  IoBuffer* buffer = allocIoBuffer(20);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->kind, 1);
  const char data[] = "0123456789";
  EXPECT_EQ(copyIntoIoBuffer(data, 10, buffer), 10u);
  EXPECT_EQ(padIoBuffer(buffer, 8), 16u);
  EXPECT_EQ(std::memcmp(buffer->base + 10, "\0\0\0\0\0\0", 6), 0);
  EXPECT_EQ(padIoBuffer(buffer, 8), 16u);
  EXPECT_EQ(copyIntoIoBuffer(data, 10, buffer), 4u);
  EXPECT_EQ(buffer->freeSpace, 0u);
  // Consume 12 bytes, then padding to 12 needs compaction first.
  buffer->dataStart += 12;
  buffer->used -= 12;
  EXPECT_EQ(padIoBuffer(buffer, 12), 12u);
  EXPECT_EQ(buffer->dataStart, buffer->base);
  EXPECT_EQ(std::memcmp(buffer->base + 4, "0123", 4), 0);
  EXPECT_EQ(freeIoBuffer(buffer), 0);
  EXPECT_EQ(freeIoBuffer(nullptr), 0);

  IoBuffer* empty = allocIoBuffer(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->kind, 0);
  EXPECT_EQ(empty->base, nullptr);
  EXPECT_EQ(freeIoBuffer(empty), 0);
}

TEST(IoBuffer, SignificantBytes) {
  const std::pair<uint64_t, int> cases[] = {
      {0, 0}, {255, 1}, {256, 2}, {1ull << 32, 5}, {~0ull, 8}};
  for (const auto& [value, bytes] : cases) EXPECT_EQ(significantByteCount(value), bytes) << value;
}

}  // namespace
