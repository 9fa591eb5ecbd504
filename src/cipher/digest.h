#pragma once

#include <cstddef>

namespace Encryption {

// A message digest that wipes itself when it goes out of scope.
struct Digest {
  unsigned char bytes[32] = {};
  unsigned int length = 0;
  Digest() = default;
  ~Digest();
};

Digest md5Digest(const void* data, size_t length);
Digest sha256Digest(const void* data, size_t length);

}  // namespace Encryption
