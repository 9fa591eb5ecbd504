#include "patterns/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace patterns {

std::uint64_t MemoryStream::Read(void* buffer, std::uint64_t count) {
  const std::uint64_t n = std::min<std::uint64_t>(count, data_.size() - position_);
  if (n != 0) std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

void MemoryStream::Write(const void* data, std::uint64_t count) {
  if (count == 0) return;
  if (position_ + count > data_.size()) data_.resize(position_ + count);
  std::memcpy(data_.data() + position_, data, count);
  position_ += count;
}

void MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const std::uint64_t length = data_.size();
  std::uint64_t base = position_;
  if (origin == SeekOrigin::Begin) base = 0;
  if (origin == SeekOrigin::End) base = length;
  if (offset >= 0) {
    const auto forward = static_cast<std::uint64_t>(offset);
    position_ = forward > length - base ? length : base + forward;
  } else {
    const std::uint64_t back = 0 - static_cast<std::uint64_t>(offset);
    position_ = back > base ? 0 : base - back;
  }
}

void MemoryStream::SetSize(std::uint64_t size) {
  data_.resize(size);
  position_ = std::min(position_, size);
}

}  // namespace patterns
