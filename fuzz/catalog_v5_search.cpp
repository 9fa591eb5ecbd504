// Version-5 catalogs searched through their directory index. Input: see
// fuzz/catalog_search.h.
#include "fuzz/catalog_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::SearchCatalog(data, size);
}
