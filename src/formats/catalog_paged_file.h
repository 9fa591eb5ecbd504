#pragma once
// A C file over a fixed number of cached pages of a file descriptor: reads
// and writes are served from the pages, missing pages are read with pread
// and dirty ones written back with pwrite when evicted and when the file is
// closed. Seeking and asking the position cost no system call, so streams
// that jump about a file (the catalog's index-building temporary files) do
// not pay one per move. Memory stays bounded by pageCount * pageSize
// whatever the file's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace formats {

struct PagedFileShape {
  size_t pageSize = 4096;
  size_t pageCount = 16;
};

struct PagedFile {
  FILE* file = nullptr;
  void* cache = nullptr;  // for settlePagedFile while file is open
};

// Takes over fd (closed with the FILE). A null file with errno set on
// failure.
PagedFile openPagedFile(int fd, PagedFileShape shape);

// Writes back the dirty pages of PagedFile::cache and returns the
// descriptor underneath, or -1 with errno set. Fits
// VBinaryStream::SettleFile.
int settlePagedFile(void* cache);

// Positioned access to PagedFile::cache that leaves the C file's position
// alone: streams that look up records all over the file copy the bytes
// straight from the pages, not through a library call per byte. Reads stop
// at the file's end; both give the bytes done, or -1 with errno set when a
// page could not be read or written and nothing was done.
int64_t pagedFileReadAt(void* cache, uint64_t offset, void* bytes, size_t count);
int64_t pagedFileWriteAt(void* cache, uint64_t offset, const void* bytes, size_t count);
// The cached bytes from offset to the end of its page or of the file; count
// 0 at or past the end; null with errno set when the page cannot be read.
const uint8_t* pagedFileSpan(void* cache, uint64_t offset, size_t* count);

}  // namespace formats
