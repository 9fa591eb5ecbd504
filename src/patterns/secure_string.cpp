#include "patterns/secure_string.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace patterns {

void WipeMemory(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

SecureString::SecureString(const void* data, std::size_t size) { append(data, size); }

SecureString::SecureString(const SecureString& other) { *this = other; }

SecureString::SecureString(SecureString&& other) noexcept
    : begin_(std::exchange(other.begin_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      cap_(std::exchange(other.cap_, nullptr)) {}

SecureString::~SecureString() { Release(); }

void SecureString::Release() noexcept {
  if (begin_ != nullptr) {
    WipeMemory(begin_, capacity());
    std::free(begin_);
  }
  begin_ = end_ = cap_ = nullptr;
}

SecureString& SecureString::operator=(const SecureString& other) {
  if (this == &other) return *this;
  const std::size_t n = other.size();
  if (n == 0) {
    clear();
    return *this;
  }
  if (n <= capacity()) {
    std::memcpy(begin_, other.begin_, n);
    // Bytes beyond the new end may still hold the old secret.
    if (begin_ + n < end_) WipeMemory(begin_ + n, static_cast<std::size_t>(end_ - (begin_ + n)));
    end_ = begin_ + n;
    return *this;
  }
  auto* fresh = static_cast<std::uint8_t*>(std::malloc(n));
  if (fresh == nullptr) throw std::bad_alloc();
  std::memcpy(fresh, other.begin_, n);
  Release();
  begin_ = fresh;
  end_ = cap_ = fresh + n;
  return *this;
}

SecureString& SecureString::operator=(SecureString&& other) noexcept {
  if (this == &other) return *this;
  Release();
  begin_ = std::exchange(other.begin_, nullptr);
  end_ = std::exchange(other.end_, nullptr);
  cap_ = std::exchange(other.cap_, nullptr);
  return *this;
}

void SecureString::clear() noexcept {
  if (begin_ != nullptr) WipeMemory(begin_, capacity());
  end_ = begin_;
}

void SecureString::append(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  insert(this->size(), p, p + size);
}

void SecureString::insert(std::size_t pos, const std::uint8_t* first, const std::uint8_t* last) {
  const std::size_t count = static_cast<std::size_t>(last - first);
  if (count == 0) return;
  const std::size_t old = size();
  pos = std::min(pos, old);
  const std::size_t needed = old + count;
  if (needed > capacity()) {
    const std::size_t cap = std::max(capacity() + capacity() / 2, needed);
    auto* fresh = static_cast<std::uint8_t*>(std::malloc(cap));
    if (fresh == nullptr) throw std::bad_alloc();
    if (pos != 0) std::memcpy(fresh, begin_, pos);
    std::memcpy(fresh + pos, first, count);
    if (old != pos) std::memcpy(fresh + pos + count, begin_ + pos, old - pos);
    Release();
    begin_ = fresh;
    end_ = fresh + needed;
    cap_ = fresh + cap;
    return;
  }
  std::memmove(begin_ + pos + count, begin_ + pos, old - pos);
  std::memcpy(begin_ + pos, first, count);
  end_ = begin_ + needed;
}

}  // namespace patterns
