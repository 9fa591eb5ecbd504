#pragma once
// The temporary files that building a catalog's directory index needs: they
// lie beside the catalog under fixed names and are created owner-only.
#include <string>

#include "csl/v_binary_stream.h"
#include "formats/catalog_paged_file.h"

namespace formats {

// The catalog's path with its file part replaced by fileName.
std::string catalogTempFilePath(const std::string& catalogPath, const char* fileName);

// Deletes the working files beside the catalog that no live writer holds
// (each writer keeps a lock on its own while it has them open).
void sweepCatalogTempFiles(const std::string& catalogPath);

// Deletes any file at the path, creates it empty with mode 0600 and opens
// it for reading and writing through a page cache of the given shape (mode
// is the one the stream reports); no pages opens it as a plain C file.
// Throws the stream's `VError*`.
void openOwnerOnlyTempFile(VBinaryStream& stream, const std::string& path,
                           VBinaryStream::AccessMode mode, PagedFileShape shape = {});

// A temporary file opened as above whose bytes can also be reached at any
// offset without moving the stream's position: straight from the cached
// pages, or by seeking and returning when the file got no pages. Errors
// throw the stream's `VError*`.
class PagedTempFile : public VBinaryStream {
 public:
  void OpenOwnerOnly(const std::string& path, AccessMode mode, PagedFileShape shape);

  void ReadAt(uint64_t offset, void* bytes, size_t count);
  // As ReadAt and ReadRaw at the stream's position, which moves past the
  // bytes read.
  void ReadHere(void* bytes, size_t count);
  uint64_t ReadRawHere(void* bytes, uint64_t count);
  // Also drops what the C file read ahead, so its reads see the new bytes.
  void WriteAt(uint64_t offset, const void* bytes, size_t count);
  // The zero-terminated text at offset, terminator left out; returns the
  // offset after the terminator. A text running to the end throws.
  uint64_t ReadCStringAt(uint64_t offset, std::string& text);
  // Whether the zero-terminated text at offset is text.
  bool CStringAtEquals(uint64_t offset, const std::string& text);

 private:
  // Runs access at offset through the C file and returns to the position.
  template <typename Access>
  void Seeking(uint64_t offset, Access access) {
    const int64_t position = GetCurFileOffset();
    MoveCurFilePosBEG(static_cast<int64_t>(offset));
    access();
    MoveCurFilePosBEG(position);
  }

  void* m_pages = nullptr;
};

}  // namespace formats
