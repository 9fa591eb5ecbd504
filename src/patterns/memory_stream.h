#pragma once

#include <cstdint>
#include <vector>

#include "patterns/stream_interface.h"

namespace patterns {

// A growable in-memory stream. The owner reaches the bytes through GetBuffer;
// to reuse the stream, empty the buffer and Seek back to 0.
class MemoryStream : public RandomAccessStreamInterface {
 public:
  MemoryStream() = default;
  virtual ~MemoryStream() = default;

  std::uint64_t Read(void* buffer, std::uint64_t count) override;
  void SetSize(std::uint64_t size) override;
  void Write(const void* data, std::uint64_t count) override;
  std::uint64_t GetSize() override { return data_.size(); }
  std::uint64_t GetPosition() override { return position_; }
  // Clamped to [0, length]; never fails.
  void Seek(std::int64_t offset, SeekOrigin origin) override;

  std::vector<std::uint8_t>& GetBuffer() { return data_; }
  // Empties the stream for reuse.
  void Reset() {
    data_.clear();
    position_ = 0;
  }

 private:
  std::vector<std::uint8_t> data_;
  std::uint64_t position_ = 0;
};

// Reads a character range that the caller keeps alive.
template <typename Char>
class ArrayStream : public InStreamInterface {
 public:
  ArrayStream(const Char* start, std::uint64_t length) : next_(start), end_(start + length) {}
  virtual ~ArrayStream() = default;

  std::uint64_t Read(void* buffer, std::uint64_t count) override {
    const std::uint64_t left = static_cast<std::uint64_t>(end_ - next_) * sizeof(Char);
    const std::uint64_t n = count < left ? count : left;
    auto* out = static_cast<char*>(buffer);
    const auto* in = reinterpret_cast<const char*>(next_);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = in[i];
    next_ += n / sizeof(Char);
    return n;
  }

 private:
  const Char* next_;
  const Char* end_;
};

}  // namespace patterns
