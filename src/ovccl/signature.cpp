#include "ovccl/signature.h"

#include <openssl/evp.h>

#include <memory>
#include <new>

namespace ovccl {
namespace {

// Fetched once: an implicit fetch on every start costs more than hashing a
// small document.
const EVP_MD* sha1() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md != nullptr ? md : EVP_sha1();
}

}  // namespace

Signature::Signature() : m_context(EVP_MD_CTX_new()) {
  if (m_context == nullptr || EVP_DigestInit_ex(m_context, sha1(), nullptr) != 1) {
    EVP_MD_CTX_free(m_context);
    throw std::bad_alloc();
  }
}

Signature::~Signature() {
  EVP_MD_CTX_free(m_context);
  delete[] m_digest;
}

void Signature::update(const char* data, int length) {
  if (m_state != 0 || data == nullptr || length <= 0) return;
  EVP_DigestUpdate(m_context, data, static_cast<size_t>(length));
}

void Signature::finish() {
  if (m_state != 0) return;
  std::unique_ptr<unsigned char[]> result(new unsigned char[EVP_MAX_MD_SIZE]);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(m_context, result.get(), &size) != 1 || size != kDigestSize)
    throw std::bad_alloc();
  m_digest = result.release();
  m_state = 1;
}

std::string Signature::toString() const {
  if (m_state != 1 || m_digest == nullptr) return std::string();
  return toHex(m_digest);
}

unsigned char* Signature::digest(const char* data, int length) {
  Signature signature;
  signature.update(data, length);
  signature.finish();
  unsigned char* result = signature.m_digest;
  signature.m_digest = nullptr;
  return result;
}

std::string Signature::hexDigest() { return hexDigest(nullptr, 0); }

std::string Signature::hexDigest(const char* data, int length) {
  std::unique_ptr<unsigned char[]> d(digest(data, length));
  return toHex(d.get());
}

std::string Signature::hexDigest(const std::string& text) {
  // Longer texts are fed in pieces within the 32-bit count.
  Signature signature;
  constexpr size_t kPiece = 1u << 30;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    const size_t n = text.size() - at < kPiece ? text.size() - at : kPiece;
    signature.update(text.data() + at, static_cast<int>(n));
  }
  signature.finish();
  return signature.toString();
}

std::string Signature::hexDigest(const SignableObject* object) {
  if (object == nullptr) return hexDigest();
  std::unique_ptr<unsigned char[]> d(object->digest());
  return d ? toHex(d.get()) : hexDigest();
}

std::string Signature::toHex(const unsigned char* digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(2 * kDigestSize, '0');
  for (int i = 0; i < kDigestSize; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace ovccl
