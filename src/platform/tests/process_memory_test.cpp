#include "platform/process_memory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

// mallopt can succeed while another allocator (a sanitizer's, a preloaded
// one) serves every block, and the C library's heap counts then say nothing.
bool TheCLibraryAllocates() {
  void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (libc == nullptr) return false;
  const bool same = ::dlsym(RTLD_DEFAULT, "malloc") == ::dlsym(libc, "malloc");
  ::dlclose(libc);
  return same;
}

// A block of a file transfer's size, filled so that it is really used.
void* UseBlock(std::size_t size) {
  void* block = std::malloc(size);
  if (block != nullptr) std::memset(block, 0x5A, size);
  return block;
}

TEST(ProcessMemory, LargeBlocksComeFromTheHeapAndStayAfterFree) {
  if (!TheCLibraryAllocates() || !platform::PrepareProcessMemory()) {
    GTEST_SKIP() << "the allocator is not the C library's";
  }
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{16} << 20}) {
    SCOPED_TRACE(size);
    const struct mallinfo2 before = ::mallinfo2();
    void* block = UseBlock(size);
    ASSERT_NE(block, nullptr);
    const struct mallinfo2 taken = ::mallinfo2();
    // No mapping of its own: served from the heap.
    EXPECT_EQ(taken.hblks, before.hblks);
    EXPECT_EQ(taken.hblkhd, before.hblkhd);
    std::free(block);
    // Freed, it stays with the heap for the next block instead of being
    // unmapped.
    const struct mallinfo2 freed = ::mallinfo2();
    EXPECT_EQ(freed.arena, taken.arena);
    EXPECT_GE(freed.fordblks, size);
  }
}

TEST(ProcessMemory, SmallBlocksFreedAnywhereGoToTheLockFreeBins) {
  if (!TheCLibraryAllocates() || !platform::PrepareProcessMemory()) {
    GTEST_SKIP() << "the allocator is not the C library's";
  }
  // A small message with its envelope and libzmq's header: above the C
  // library's default limit for the lock-free bins, within ours.
  constexpr std::size_t kSize = 136;
  // More than the thread's own cache takes, so that the rest reach the bins.
  constexpr int kCount = 64;
  void* blocks[kCount];
  for (void*& block : blocks) {
    block = UseBlock(kSize);
    ASSERT_NE(block, nullptr);
  }
  const struct mallinfo2 before = ::mallinfo2();
  for (void* block : blocks) std::free(block);
  const struct mallinfo2 freed = ::mallinfo2();
  EXPECT_GE(freed.fsmblks - before.fsmblks, (kCount / 2) * kSize);
}

}  // namespace
