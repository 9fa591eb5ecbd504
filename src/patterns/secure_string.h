#pragma once
// A byte buffer for secrets: every buffer is wiped over its whole capacity
// before it goes back to the heap, and bytes dropped by shrinking are wiped.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace patterns {

class SecureString {
 public:
  SecureString() noexcept = default;
  SecureString(const void* data, std::size_t size);
  explicit SecureString(std::string_view text) : SecureString(text.data(), text.size()) {}
  SecureString(const SecureString& other);
  SecureString(SecureString&& other) noexcept;
  SecureString& operator=(const SecureString& other);
  SecureString& operator=(SecureString&& other) noexcept;
  ~SecureString();

  // Inserts [first, last) before position pos (0..size()).
  void insert(std::size_t pos, const std::uint8_t* first, const std::uint8_t* last);
  void append(const void* data, std::size_t size);
  // Empties the string and wipes the buffer; the buffer is kept.
  void clear() noexcept;

  std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(cap_ - begin_); }
  bool empty() const noexcept { return begin_ == end_; }
  const std::uint8_t* begin() const noexcept { return begin_; }
  const std::uint8_t* end() const noexcept { return end_; }
  const std::uint8_t* data() const noexcept { return begin_; }
  std::string_view view() const noexcept { return {reinterpret_cast<const char*>(begin_), size()}; }

  bool operator==(const SecureString& other) const noexcept { return view() == other.view(); }

 private:
  void Release() noexcept;

  std::uint8_t* begin_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::uint8_t* cap_ = nullptr;
};

// Overwrites memory with zeros in a way the optimiser cannot drop.
void WipeMemory(void* data, std::size_t size) noexcept;

}  // namespace patterns
