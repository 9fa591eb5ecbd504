#include "cipher/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace Encryption {

namespace {
Digest digestOf(const EVP_MD* md, const void* data, size_t length) {
  Digest digest;
  if (EVP_Digest(data, length, digest.bytes, &digest.length, md, nullptr) != 1)
    throw std::runtime_error("message digest failed");
  return digest;
}
}  // namespace

Digest::~Digest() { OPENSSL_cleanse(bytes, sizeof(bytes)); }

Digest md5Digest(const void* data, size_t length) { return digestOf(EVP_md5(), data, length); }
Digest sha256Digest(const void* data, size_t length) {
  return digestOf(EVP_sha256(), data, length);
}

}  // namespace Encryption
