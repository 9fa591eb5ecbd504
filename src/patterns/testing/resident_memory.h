#pragma once
// The process's resident memory, for tests that check it stays flat.

#include <cstddef>

namespace patterns::testing {

// Resident bytes of this process (/proc/self/statm).
std::size_t ResidentBytes();

// Bytes of heap memory allocated and not yet freed: the sanitizer's count
// when built with it, else the C library's.
std::size_t HeapInUse();

// Built with a sanitizer that replaces the allocator (address or thread):
// it keeps freed memory and the shadow of the peak, so resident memory does
// not return as it would.
bool UnderSanitizer();

// Hands freed memory back to the system before a measurement: the
// sanitizer's quarantine and caches when built with it, else malloc_trim.
void ReleaseFreedMemory();

}  // namespace patterns::testing
