#pragma once
// The temporary files that building a catalog's directory index needs: they
// lie beside the catalog under fixed names and are created owner-only.
#include <string>

#include "csl/v_binary_stream.h"

namespace formats {

// The catalog's path with its file part replaced by fileName.
std::string catalogTempFilePath(const std::string& catalogPath, const char* fileName);

// Deletes any file at the path, creates it empty with mode 0600 and opens
// it in the given mode. Throws the stream's `VError*`.
void openOwnerOnlyTempFile(VBinaryStream& stream, const std::string& path, VBinaryStream::AccessMode mode);

}  // namespace formats
