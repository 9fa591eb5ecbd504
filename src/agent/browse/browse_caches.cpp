#include "agent/browse/browse_caches.h"

#include <algorithm>

namespace vorm {

bool CatalogCache::retrieve(uint64_t page, std::vector<agentdata__SafesetEntryInfo>& out) const {
  const uint64_t count = items.size();
  // Unsigned arithmetic on purpose: page 0 wraps far beyond any count.
  const uint64_t first = (page - 1) * pageSize;
  const uint64_t end = std::min<uint64_t>(page * pageSize, count);
  if (pageSize == 0 || first >= end) return false;
  out.reserve(out.size() + (end - first));
  out.insert(out.end(), items.begin() + static_cast<std::ptrdiff_t>(first),
             items.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

uint64_t CatalogCache::lastPage() const {
  if (pageSize == 0) return 0;
  return (items.size() + pageSize - 1) / pageSize;
}

}  // namespace vorm
