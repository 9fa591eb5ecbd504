#pragma once
// The search both catalog targets run: a catalog file opened by its version
// and searched with a pattern, name type and options from the input.
//
// Input: options byte, name type byte (255: any), pattern (length byte and
// text), then the catalog file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "csl/v_error.h"
#include "formats/catalog_stream.h"
#include "fuzz/fuzz_support.h"

namespace fuzz {

inline int SearchCatalog(const uint8_t* data, size_t size) {
  Cursor input(data, size);
  const unsigned options = input.Byte();
  const uint8_t nameType = input.Byte();
  const std::string pattern = input.Piece();
  const std::string path = ScratchFolder() + "/00000001.CAT";
  WriteFile(path, input.Rest());
  std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(path.c_str()));
  if (stream == nullptr) return 0;
  try {
    VCatalogEntry entry;
    // A sound catalog of this size holds far fewer entries; more means a
    // search that does not end.
    size_t found = 0;
    for (bool start = true;
         stream->ReadEntry(pattern.c_str(), nameType == 255 ? -1 : nameType, options, start, entry);
         start = false) {
      if (++found > size * 8 + 64) abort();
    }
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
  }
  return 0;
}

}  // namespace fuzz
