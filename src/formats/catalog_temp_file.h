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

}  // namespace formats
