#include "agent/browse/browse_caches.h"

#include <algorithm>

namespace vorm {

agentdata__SafesetEntryInfo& CatalogRecords::emplace_back() {
  if (count_ == blocks_.size() * kBlock) {
    // Reserved in full: the block's records never move.
    blocks_.emplace_back().reserve(kBlock);
  }
  ++count_;
  return blocks_.back().emplace_back();
}

void CatalogRecords::pop_back() {
  blocks_.back().pop_back();
  --count_;
  if (blocks_.back().empty()) blocks_.pop_back();
}

void CatalogRecords::truncate(size_t count) {
  while (count_ > count) pop_back();
}

void CatalogRecords::copyTo(size_t first, size_t end,
                            std::vector<agentdata__SafesetEntryInfo>& out) const {
  out.reserve(out.size() + (end - first));
  while (first < end) {
    const std::vector<agentdata__SafesetEntryInfo>& block = blocks_[first / kBlock];
    const size_t offset = first % kBlock;
    const size_t take = std::min(end - first, kBlock - offset);
    out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(offset),
               block.begin() + static_cast<std::ptrdiff_t>(offset + take));
    first += take;
  }
}

bool CatalogCache::retrieve(uint64_t page, std::vector<agentdata__SafesetEntryInfo>& out) const {
  const uint64_t count = items.size();
  // Unsigned arithmetic on purpose: page 0 wraps far beyond any count.
  const uint64_t first = (page - 1) * pageSize;
  const uint64_t end = std::min<uint64_t>(page * pageSize, count);
  if (pageSize == 0 || first >= end) return false;
  items.copyTo(first, end, out);
  return true;
}

uint64_t CatalogCache::lastPage() const {
  if (pageSize == 0) return 0;
  return (items.size() + pageSize - 1) / pageSize;
}

}  // namespace vorm
