#include "patterns/testing/resident_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

// The allocator statistics are defined by every sanitizer runtime that
// replaces the allocator (address and thread alike); the purge only by
// AddressSanitizer's.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace patterns::testing {

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0;
  std::size_t resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t HeapInUse() {
  if (&__sanitizer_get_current_allocated_bytes != nullptr)
    return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool UnderSanitizer() { return &__sanitizer_get_current_allocated_bytes != nullptr; }

void ReleaseFreedMemory() {
  if (&__sanitizer_purge_allocator != nullptr) {
    __sanitizer_purge_allocator();
  } else {
    ::malloc_trim(0);
  }
}

}  // namespace patterns::testing
