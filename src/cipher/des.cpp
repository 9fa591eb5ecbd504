// The DES_ functions are deprecated in OpenSSL 3 but need no legacy provider;
// the stored data and the vault peers need exactly these ciphers.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "cipher/des.h"

#include <cstring>

#include "cipher/cipher_settings.h"
#include "cipher/digest.h"

namespace Encryption {

namespace {

const ClassInfo kDesInfo{1, 56, "DES (56-bit)", "DES", 400};
const ClassInfo kTripleDesInfo{5, 112, "TripleDES (112-bit)", "TRIPLEDES", 200};

// Key material in local schedules is wiped when they go.
struct Schedule {
  DES_key_schedule ks;
  ~Schedule() { OPENSSL_cleanse(&ks, sizeof(ks)); }
};

// Pass phrases are copied into a 64-byte buffer: at most 63 bytes, then NUL.
struct WorkingBuffer {
  char bytes[64] = {};
  explicit WorkingBuffer(const char* passphrase) { std::strncpy(bytes, passphrase, 63); }
  ~WorkingBuffer() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

}  // namespace

DES::DES() : KeyedAlgorithm(kDesInfo) {
  const auto settings = cipherSettings();
  std::memcpy(m_dk1, settings->desDerivationKey.data(), sizeof(m_dk1));
  std::memcpy(m_dk2, settings->iv.data(), sizeof(m_dk2));
}

int32_t DES::open(int direction, const char* passphrase) {
  if (!canOpen(passphrase)) return 0;
  WorkingBuffer work(passphrase);
  Schedule dk1;
  Schedule dk2;
  DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(m_dk1), &dk1.ks);
  DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(m_dk2), &dk2.ks);
  DES_cblock result;
  std::memcpy(result, m_dk1, sizeof(result));
  const size_t length = std::strlen(work.bytes);
  for (size_t offset = 0; offset < length; offset += 8) {
    for (size_t i = 0; i < 8 && offset + i < length; ++i) {
      result[i] ^= static_cast<unsigned char>(work.bytes[offset + i] & 0x7F);
      work.bytes[offset + i] = 0;
    }
    DES_ecb3_encrypt(&result, &result, &dk1.ks, &dk2.ks, &dk1.ks, DES_ENCRYPT);
  }
  data->direction = static_cast<unsigned char>(direction);
  std::memcpy(data->key, result, sizeof(data->key));
  OPENSSL_cleanse(result, sizeof(result));
  return 1;
}

int32_t DES::crypt(unsigned char* buffer, uint32_t length) {
  const bool encrypting = data->direction != 0;
  Schedule schedule;
  DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(data->key), &schedule.ks);
  const uint32_t whole = length - length % 8;
  for (uint32_t offset = 0; offset < whole; offset += 8) {
    auto* block = reinterpret_cast<DES_cblock*>(buffer + offset);
    DES_ecb_encrypt(block, block, &schedule.ks, encrypting ? DES_ENCRYPT : DES_DECRYPT);
  }
  rotateTail(buffer + whole, length - whole, encrypting);
  return 1;
}

TripleDES::TripleDES() : KeyedAlgorithm(kTripleDesInfo) {
  const auto settings = cipherSettings();
  std::memcpy(m_iv, settings->iv.data(), sizeof(m_iv));
}

int32_t TripleDES::open(int direction, const char* passphrase) {
  if (!canOpen(passphrase)) return 0;
  WorkingBuffer work(passphrase);
  // Only the first 8 bytes are digested; the digest then stands in for the
  // first 16, and the string ends at its first zero byte. Weak, but stored
  // secrets were enciphered this way.
  Digest digest = md5Digest(work.bytes, 8);
  std::memcpy(work.bytes, digest.bytes, 16);
  DES_cblock key1;
  DES_cblock key2;
  DES_string_to_2keys(work.bytes, &key1, &key2);
  data->direction = static_cast<unsigned char>(direction);
  DES_set_key_unchecked(&key1, &data->k1);
  DES_set_key_unchecked(&key2, &data->k2);
  OPENSSL_cleanse(key1, sizeof(key1));
  OPENSSL_cleanse(key2, sizeof(key2));
  return 1;
}

int32_t TripleDES::crypt(unsigned char* buffer, uint32_t length) {
  const int d = data->direction != 0 ? DES_ENCRYPT : DES_DECRYPT;
  const int reverse = d == DES_ENCRYPT ? DES_DECRYPT : DES_ENCRYPT;
  const uint32_t whole = length - length % 8;
  const struct {
    DES_key_schedule* ks;
    int direction;
  } passes[3] = {{&data->k1, d}, {&data->k2, reverse}, {&data->k1, d}};
  for (const auto& pass : passes) {
    DES_cblock chain;
    std::memcpy(chain, m_iv, sizeof(chain));
    if (whole > 0) DES_cbc_encrypt(buffer, buffer, whole, pass.ks, &chain, pass.direction);
    if (length % 8 != 0) {
      int position = 0;
      DES_cfb64_encrypt(buffer + whole, buffer + whole, length % 8, pass.ks, &chain, &position,
                        pass.direction);
    }
  }
  return 1;
}

}  // namespace Encryption
