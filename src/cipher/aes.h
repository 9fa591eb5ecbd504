#pragma once

#include <openssl/evp.h>

#include "cipher/algorithm.h"

namespace Encryption {

// The two library contexts of an AES object and its direction.
struct AesContexts {
  EVP_CIPHER_CTX* encryption = nullptr;
  EVP_CIPHER_CTX* decryption = nullptr;
  unsigned char direction = 1;
};

// AES through the library: whole 16-byte blocks in CBC from the object's IV
// (restarted at every call), the tail rotated.
class AesBase : public Algorithm {
 public:
  ~AesBase() override;
  // Before any key, or when the library fails, the answer is 0 and the
  // buffer is left unchanged, rather than passing clear text on as
  // enciphered.
  int32_t encrypt(unsigned char* buffer, uint32_t length) override;
  int32_t decrypt(unsigned char* buffer, uint32_t length) override;
  int32_t open(int direction, const char* passphrase) override;
  int32_t setPassphrase(const char* passphrase) override;
  int32_t crypt(unsigned char* buffer, uint32_t length) override;
  // 0 and nothing changed for a null key or one shorter than the class's
  // key size (16 or 32 bytes); only that many bytes are read.
  int32_t setKey(const unsigned char* key, uint32_t length, int direction) override;
  void setIV(const unsigned char* iv) override;

 protected:
  enum class KeyDigest { MD5, SHA256 };
  AesBase(const ClassInfo& info, const EVP_CIPHER* cipher, KeyDigest digest);
  const unsigned char* iv() const { return m_iv; }
  unsigned char direction() const { return m_contexts->direction; }
  bool keyed() const { return m_keyed; }

 private:
  int32_t run(EVP_CIPHER_CTX* context, bool encrypting, unsigned char* buffer, uint32_t length);

  std::unique_ptr<AesContexts> m_contexts;
  unsigned char m_iv[16];
  const EVP_CIPHER* m_cipher;
  KeyDigest m_digest;
  bool m_keyed = false;
};

// Id 8: AES-128 in CBC, keyed from the MD5 digest of the pass phrase.
class AES : public AesBase {
 public:
  AES();
};

// Id 9: AES-256 in CBC, keyed from the SHA-256 digest of the pass phrase.
class AES256 : public AesBase {
 public:
  AES256();
  // Each buffer in place with `crypt`; the outputs list is not used. -1 at
  // the first failure, or when the lists are shorter than `lengths`.
  int32_t encrypt_buffers(const std::vector<uint32_t>& lengths,
                          const std::vector<unsigned char*>& buffers,
                          const std::vector<unsigned char*>& outputs) override;
};

// AES256 computed with the processor's AES instructions: decryption four
// blocks at a time, and several buffers encrypted in interleaved lanes.
// Presents itself exactly as AES256 and gives identical output. Decryption
// and the lanes need the instructions: create it only after a positive
// `canEncryptMultipleBlocks`.
class AESNI256 : public AES256 {
 public:
  AESNI256();
  ~AESNI256() override;
  int32_t decrypt(unsigned char* buffer, uint32_t length) override;
  int32_t setKey(const unsigned char* key, uint32_t length, int direction) override;
  // Groups of four buffers through the lanes, the rest with `crypt`; every
  // buffer is encrypted in place (the outputs list is not used).
  int32_t encrypt_buffers(const std::vector<uint32_t>& lengths,
                          const std::vector<unsigned char*>& buffers,
                          const std::vector<unsigned char*>& outputs) override;
  bool canEncryptMultipleBlocks() override;

 private:
  // 15 round keys and a word holding rounds x 16 (224).
  alignas(16) unsigned char m_encryptionSchedule[256];
  alignas(16) unsigned char m_decryptionSchedule[256];
};

// CPUID leaf 1, ECX bit 25; probed once per process.
bool processorHasAesNi();

// The AES-256 encryption schedule (15 round keys) and the decryption
// schedule of the AES decryption instruction (InvMixColumns on round keys
// 1 to 13), computed from tables: for processors without the instructions.
void softwareExpandKey256(const unsigned char key[32], unsigned char encryption[240],
                          unsigned char decryption[240]);

}  // namespace Encryption
