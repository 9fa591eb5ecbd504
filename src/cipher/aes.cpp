#include "cipher/aes.h"

#include <cpuid.h>

#include <climits>
#include <cstring>

#include "cipher/aesni_kernels.h"
#include "cipher/cipher_settings.h"
#include "cipher/cpu_features.h"
#include "cipher/digest.h"

namespace Encryption {

namespace {

const ClassInfo kAesInfo{8, 128, "AES (128-bit)", "AES", 350};
const ClassInfo kAes256Info{9, 256, "AES (256-bit)", "AES256", 350};

constexpr int kAes256Rounds = 14;
// The library takes int lengths; whole-block pieces below that.
constexpr uint32_t kLargestUpdate = 1u << 30;

const unsigned char kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

unsigned char xtime(unsigned char b) {
  return static_cast<unsigned char>((b << 1) ^ ((b & 0x80) ? 0x1B : 0));
}

unsigned char gmul(unsigned char a, unsigned char b) {
  unsigned char product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return product;
}

void invMixColumns(const unsigned char in[16], unsigned char out[16]) {
  for (int c = 0; c < 4; ++c) {
    const unsigned char* s = in + 4 * c;
    unsigned char* d = out + 4 * c;
    d[0] = gmul(s[0], 14) ^ gmul(s[1], 11) ^ gmul(s[2], 13) ^ gmul(s[3], 9);
    d[1] = gmul(s[0], 9) ^ gmul(s[1], 14) ^ gmul(s[2], 11) ^ gmul(s[3], 13);
    d[2] = gmul(s[0], 13) ^ gmul(s[1], 9) ^ gmul(s[2], 14) ^ gmul(s[3], 11);
    d[3] = gmul(s[0], 11) ^ gmul(s[1], 13) ^ gmul(s[2], 9) ^ gmul(s[3], 14);
  }
}

}  // namespace

bool processorHasAesNi() {
  static const bool answer = (cpuidLeaf1Ecx() & bit_AES) != 0;
  return answer;
}

void softwareExpandKey256(const unsigned char key[32], unsigned char encryption[240],
                          unsigned char decryption[240]) {
  std::memcpy(encryption, key, 32);
  unsigned char rcon = 1;
  for (int i = 8; i < 4 * (kAes256Rounds + 1); ++i) {
    unsigned char t[4];
    std::memcpy(t, encryption + 4 * (i - 1), 4);
    if (i % 8 == 0) {
      const unsigned char first = t[0];
      t[0] = static_cast<unsigned char>(kSbox[t[1]] ^ rcon);
      t[1] = kSbox[t[2]];
      t[2] = kSbox[t[3]];
      t[3] = kSbox[first];
      rcon = xtime(rcon);
    } else if (i % 8 == 4) {
      for (auto& b : t) b = kSbox[b];
    }
    for (int j = 0; j < 4; ++j) encryption[4 * i + j] = encryption[4 * (i - 8) + j] ^ t[j];
  }
  std::memcpy(decryption, encryption, 16);
  for (int r = 1; r < kAes256Rounds; ++r) invMixColumns(encryption + 16 * r, decryption + 16 * r);
  std::memcpy(decryption + 16 * kAes256Rounds, encryption + 16 * kAes256Rounds, 16);
}

AesBase::AesBase(const ClassInfo& info, const EVP_CIPHER* cipher, KeyDigest digest)
    : Algorithm(info),
      m_contexts(std::make_unique<AesContexts>()),
      m_cipher(cipher),
      m_digest(digest) {
  m_contexts->encryption = EVP_CIPHER_CTX_new();
  m_contexts->decryption = EVP_CIPHER_CTX_new();
  if (m_contexts->encryption == nullptr || m_contexts->decryption == nullptr) {
    EVP_CIPHER_CTX_free(m_contexts->encryption);
    EVP_CIPHER_CTX_free(m_contexts->decryption);
    throw std::bad_alloc();
  }
  const auto settings = cipherSettings();
  std::memcpy(m_iv, settings->iv.data(), 8);
  std::memcpy(m_iv + 8, settings->iv.data(), 8);
}

AesBase::~AesBase() {
  // Freeing a context wipes the key schedule it holds.
  EVP_CIPHER_CTX_free(m_contexts->encryption);
  EVP_CIPHER_CTX_free(m_contexts->decryption);
}

int32_t AesBase::setKey(const unsigned char* key, uint32_t length, int direction) {
  if (!m_contexts || key == nullptr ||
      length < static_cast<uint32_t>(EVP_CIPHER_get_key_length(m_cipher)))
    return 0;
  m_contexts->direction = static_cast<unsigned char>(direction);
  m_keyed = EVP_EncryptInit_ex(m_contexts->encryption, m_cipher, nullptr, key, nullptr) == 1 &&
            EVP_DecryptInit_ex(m_contexts->decryption, m_cipher, nullptr, key, nullptr) == 1;
  return m_keyed ? 1 : 0;
}

int32_t AesBase::setPassphrase(const char* passphrase) {
  if (!m_contexts || passphrase == nullptr || passphrase[0] == '\0') return 0;
  const size_t length = std::strlen(passphrase);
  Digest digest =
      m_digest == KeyDigest::MD5 ? md5Digest(passphrase, length) : sha256Digest(passphrase, length);
  return setKey(digest.bytes, digest.length, m_contexts->direction);
}

int32_t AesBase::open(int direction, const char* passphrase) {
  if (!m_contexts || passphrase == nullptr || passphrase[0] == '\0') return 0;
  m_contexts->direction = static_cast<unsigned char>(direction);
  return setPassphrase(passphrase);
}

int32_t AesBase::run(EVP_CIPHER_CTX* context, bool encrypting, unsigned char* buffer,
                     uint32_t length) {
  if (!m_keyed) return 0;
  // Only whole blocks go to the library, so no partial block is held back
  // and finalising (which would fail on it) is not needed.
  if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, m_iv, encrypting ? 1 : 0) != 1)
    return 0;
  EVP_CIPHER_CTX_set_padding(context, 0);
  const uint32_t whole = length - length % 16;
  for (uint32_t offset = 0; offset < whole;) {
    const uint32_t piece = whole - offset < kLargestUpdate ? whole - offset : kLargestUpdate;
    int written = 0;
    if (EVP_CipherUpdate(context, buffer + offset, &written, buffer + offset,
                         static_cast<int>(piece)) != 1)
      return 0;
    offset += piece;
  }
  rotateTail(buffer + whole, length - whole, encrypting);
  return 1;
}

int32_t AesBase::encrypt(unsigned char* buffer, uint32_t length) {
  return run(m_contexts->encryption, true, buffer, length);
}

int32_t AesBase::decrypt(unsigned char* buffer, uint32_t length) {
  return run(m_contexts->decryption, false, buffer, length);
}

int32_t AesBase::crypt(unsigned char* buffer, uint32_t length) {
  return m_contexts->direction != 0 ? encrypt(buffer, length) : decrypt(buffer, length);
}

void AesBase::setIV(const unsigned char* iv) {
  if (iv != nullptr) std::memcpy(m_iv, iv, sizeof(m_iv));
}

AES::AES() : AesBase(kAesInfo, EVP_aes_128_cbc(), KeyDigest::MD5) {}

AES256::AES256() : AesBase(kAes256Info, EVP_aes_256_cbc(), KeyDigest::SHA256) {}

int32_t AES256::encrypt_buffers(const std::vector<uint32_t>& lengths,
                                const std::vector<unsigned char*>& buffers,
                                const std::vector<unsigned char*>& /*outputs*/) {
  if (buffers.size() < lengths.size()) return -1;
  for (size_t i = 0; i < lengths.size(); ++i)
    if (crypt(buffers[i], lengths[i]) != 1) return -1;
  return 1;
}

AESNI256::AESNI256() {
  std::memset(m_encryptionSchedule, 0, sizeof(m_encryptionSchedule));
  std::memset(m_decryptionSchedule, 0, sizeof(m_decryptionSchedule));
}

AESNI256::~AESNI256() {
  OPENSSL_cleanse(m_encryptionSchedule, sizeof(m_encryptionSchedule));
  OPENSSL_cleanse(m_decryptionSchedule, sizeof(m_decryptionSchedule));
}

int32_t AESNI256::setKey(const unsigned char* key, uint32_t length, int direction) {
  const int32_t result = AES256::setKey(key, length, direction);
  if (result != 1) return result;
  if (processorHasAesNi())
    aesni::expandKey256(key, m_encryptionSchedule, m_decryptionSchedule);
  else
    softwareExpandKey256(key, m_encryptionSchedule, m_decryptionSchedule);
  m_encryptionSchedule[240] = m_decryptionSchedule[240] = 16 * kAes256Rounds;
  return 1;
}

int32_t AESNI256::decrypt(unsigned char* buffer, uint32_t length) {
  if (!processorHasAesNi()) return AES256::decrypt(buffer, length);
  if (!keyed()) return 0;
  const uint32_t whole = length - length % 16;
  aesni::cbcDecrypt(m_decryptionSchedule, iv(), buffer, whole / 16);
  rotateTail(buffer + whole, length - whole, false);
  return 1;
}

int32_t AESNI256::encrypt_buffers(const std::vector<uint32_t>& lengths,
                                  const std::vector<unsigned char*>& buffers,
                                  const std::vector<unsigned char*>& outputs) {
  if (!processorHasAesNi()) return AES256::encrypt_buffers(lengths, buffers, outputs);
  if (!keyed() || buffers.size() < lengths.size()) return -1;
  size_t next = 0;
  for (; next + 4 <= lengths.size(); next += 4) {
    aesni::Lane lanes[4];
    for (int l = 0; l < 4; ++l) {
      lanes[l].in = lanes[l].out = buffers[next + l];
      lanes[l].remaining = lengths[next + l];
      std::memcpy(lanes[l].chain, iv(), 16);
    }
    for (;;) {
      aesni::Lane* active[4];
      int count = 0;
      size_t blocks = SIZE_MAX;
      for (auto& lane : lanes) {
        if (lane.remaining < 16) continue;
        active[count++] = &lane;
        if (lane.remaining / 16 < blocks) blocks = lane.remaining / 16;
      }
      if (count == 0) break;
      aesni::cbcEncryptLanes(m_encryptionSchedule, active, count, blocks);
    }
    for (auto& lane : lanes) {
      rotateTail(lane.in, static_cast<uint32_t>(lane.remaining), true);
      OPENSSL_cleanse(lane.chain, sizeof(lane.chain));
    }
  }
  for (; next < lengths.size(); ++next)
    if (crypt(buffers[next], lengths[next]) != 1) return -1;
  return 1;
}

bool AESNI256::canEncryptMultipleBlocks() { return processorHasAesNi(); }

}  // namespace Encryption
