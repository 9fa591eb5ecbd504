#pragma once

#include <cstddef>

namespace platform {

// The largest block the allocator serves from its heap; larger ones get a
// mapping of their own.
inline constexpr std::size_t kLargestHeapBlock = 32u * 1024 * 1024;
// Free memory an allocator heap keeps at its top before it gives some back.
inline constexpr std::size_t kKeptFreeHeap = 64u * 1024 * 1024;

// The largest block the allocator frees into its lock-free bins (the C
// library's limit).
inline constexpr std::size_t kLargestFastBlock = 80 * sizeof(std::size_t) / 4;

// Call early in main, before any thread starts. Keeps blocks of up to
// kLargestHeapBlock (file transfer blocks, their TLS records, receive
// buffers) in the allocator's heap, and keeps up to kKeptFreeHeap of freed
// heap mapped: otherwise every such block is a fresh mapping whose pages
// fault in on first touch and are unmapped again on free, which costs far
// more than the copies themselves. An explicit malloc_trim still returns
// memory. Blocks of up to kLargestFastBlock are freed without taking their
// heap's lock: a small message is allocated on one thread and freed on
// another (libzmq's I/O thread frees every message sent), and at the
// library's default limit each such free fought the allocating thread for
// its heap. Returns false when the allocator refused a setting (an
// allocator other than the C library's, for instance a sanitizer's).
bool PrepareProcessMemory();

}  // namespace platform
