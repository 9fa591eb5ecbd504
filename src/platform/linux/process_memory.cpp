#include "platform/process_memory.h"

#include <malloc.h>

namespace platform {

bool PrepareProcessMemory() {
  // A fixed threshold also ends the allocator's own adjustment of it.
  const bool mapped = ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock)) == 1;
  const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeHeap)) == 1;
  const bool fast = ::mallopt(M_MXFAST, static_cast<int>(kLargestFastBlock)) == 1;
  return mapped && trimmed && fast;
}

}  // namespace platform
