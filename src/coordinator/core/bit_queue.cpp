#include "coordinator/core/bit_queue.h"

#include <algorithm>

namespace agent {

namespace {

std::uint64_t lowBits(std::uint64_t value, unsigned n) {
  return n >= 64 ? value : value & ((1ull << n) - 1);
}

}  // namespace

void BitQueue::WriteBits(std::uint64_t value, unsigned n) {
  n = std::min(n, 64u);
  value = lowBits(value, n);
  if (n == 0) return;
  if (!bytes_.empty() && backUsed_ < 8) {
    const unsigned room = 8 - backUsed_;
    if (n <= room) {
      bytes_.back() |= static_cast<std::uint8_t>(value << (room - n));
      backUsed_ += n;
      return;
    }
    bytes_.back() |= static_cast<std::uint8_t>(value >> (n - room));
    n -= room;
    value = lowBits(value, n);
    backUsed_ = 8;
  }
  while (n >= 8) {
    n -= 8;
    bytes_.push_back(static_cast<std::uint8_t>(value >> n));
    backUsed_ = 8;
  }
  if (n > 0) {
    bytes_.push_back(static_cast<std::uint8_t>(lowBits(value, n) << (8 - n)));
    backUsed_ = n;
  }
}

unsigned BitQueue::available() const {
  if (bytes_.empty()) return 0;
  if (bytes_.size() == 1) return backUsed_ - consumed_;
  return static_cast<unsigned>(bytes_.size()) * 8 - (8 - backUsed_) - consumed_;
}

unsigned BitQueue::ReadBits(unsigned n, std::uint64_t& value) {
  n = std::min(n, 64u);
  const unsigned m = std::min(n, available());
  std::uint64_t taken = 0;
  for (unsigned left = m; left > 0;) {
    const unsigned inByte = (bytes_.size() == 1 ? backUsed_ : 8) - consumed_;
    const unsigned take = std::min(left, inByte);
    const unsigned shift = 8 - consumed_ - take;
    const std::uint64_t bits = (bytes_.front() >> shift) & ((1u << take) - 1);
    taken = (taken << take) | bits;
    consumed_ += take;
    left -= take;
    // A byte leaves only once all eight bits are taken; a partly written back
    // byte stays to be filled further.
    if (consumed_ == 8) {
      bytes_.pop_front();
      consumed_ = 0;
    }
  }
  value = (n - m) >= 64 ? 0 : taken << (n - m);
  return m;
}

}  // namespace agent
