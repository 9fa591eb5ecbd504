// Catalogs of versions 0 to 4 (seeded with version 4 and text catalogs),
// searched as a restore browses them. Input: see fuzz/catalog_search.h.
#include "fuzz/catalog_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::SearchCatalog(data, size);
}
