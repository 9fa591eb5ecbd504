#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "messaging/tavro_export.h"

namespace tavro {

// A byte buffer. Passed by shared pointer when ownership moves, by reference
// when the callee only reads it during the call.
class TAVRO_API MessageInterface {
 public:
  virtual ~MessageInterface() = default;
  // First byte; may be null when the buffer is empty.
  virtual const void* Data() const = 0;
  virtual std::uint64_t Size() const = 0;
};

// Owns a copy of the bytes it was built from.
class TAVRO_API VectorMessage : public MessageInterface {
 public:
  VectorMessage(const void* data, std::size_t size)
      : bytes_(static_cast<const char*>(data), static_cast<const char*>(data) + (data ? size : 0)) {
  }
  const void* Data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  std::uint64_t Size() const override { return bytes_.size(); }

 private:
  std::vector<char> bytes_;
};

// A view over the caller's bytes; valid only while they live.
class TAVRO_API MessageWrapper : public MessageInterface {
 public:
  MessageWrapper(const void* data, std::size_t size) : data_(data), size_(size) {}
  const void* Data() const override { return data_; }
  std::uint64_t Size() const override { return size_; }

 private:
  const void* data_;
  std::size_t size_;
};

}  // namespace tavro
