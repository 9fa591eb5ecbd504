#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The symmetric ciphers of the older vault code: nine classes chosen by a
// small algorithm id, keyed from a pass phrase, enciphering buffers in place
// without changing their length.
//
// These ciphers are deterministic on purpose: a fixed IV, a restart at every
// call, unsalted digests as keys, no integrity. Data stored earlier and the
// vault peers depend on exactly this output, so nothing may change it, and
// nothing new should use these classes.
//
// An object is used by one thread at a time. Key material is wiped when it
// is replaced and when the object is destroyed.
namespace Encryption {

// The constant description of a class.
struct ClassInfo {
  int32_t algorithmId;
  int32_t keyBits;
  const char* displayName;
  const char* shortName;
  int32_t rating;
};

class Algorithm {
 public:
  virtual ~Algorithm();
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;

  // In place; 1.
  virtual int32_t encrypt(unsigned char* buffer, uint32_t length) = 0;
  virtual int32_t decrypt(unsigned char* buffer, uint32_t length) = 0;
  // Stores the direction (non-zero: encrypt) and keys from the pass phrase:
  // 1; 0 and nothing changed for a null or empty pass phrase.
  [[nodiscard]] virtual int32_t open(int direction, const char* passphrase) = 0;
  // Keys from the pass phrase (the non-AES classes also set encrypt): 1 or 0
  // as `open`.
  [[nodiscard]] virtual int32_t setPassphrase(const char* passphrase) = 0;
  // In place, in the stored direction; 1.
  virtual int32_t crypt(unsigned char* buffer, uint32_t length) = 0;
  // Throws "encrypt_buffers not implemented." unless the class implements it.
  virtual int32_t encrypt_buffers(const std::vector<uint32_t>& lengths,
                                  const std::vector<unsigned char*>& buffers,
                                  const std::vector<unsigned char*>& outputs);
  // Throws "canEncryptMultipleBlocks not implemented." unless implemented.
  virtual bool canEncryptMultipleBlocks();
  virtual int32_t revision() const;
  virtual int32_t keyBits() const;
  virtual std::string displayName() const;
  virtual std::string shortName() const;
  virtual int32_t rating() const;
  virtual int32_t algorithmId() const;
  // Raw key bytes (AES classes): -1 and nothing changed in the others.
  [[nodiscard]] virtual int32_t setKey(const unsigned char* key, uint32_t length, int direction);
  // A 16-byte IV for later calls (AES classes); ignored by the others.
  virtual void setIV(const unsigned char* iv);

 protected:
  explicit Algorithm(const ClassInfo& info) : m_info(info) {}

 private:
  const ClassInfo& m_info;
};

// A class whose key material lives in one block of its own, created zeroed
// (direction 0) and wiped before it is released.
template <class Block>
class KeyedAlgorithm : public Algorithm {
 public:
  ~KeyedAlgorithm() override {
    if (data) OPENSSL_cleanse(data.get(), sizeof(Block));
  }
  int32_t encrypt(unsigned char* buffer, uint32_t length) override {
    data->direction = 1;
    return crypt(buffer, length);
  }
  int32_t decrypt(unsigned char* buffer, uint32_t length) override {
    data->direction = 0;
    return crypt(buffer, length);
  }
  int32_t setPassphrase(const char* passphrase) override { return open(1, passphrase); }

 protected:
  explicit KeyedAlgorithm(const ClassInfo& info)
      : Algorithm(info), data(std::make_unique<Block>()) {}
  // Whether `open` may key from this pass phrase.
  bool canOpen(const char* passphrase) const {
    return data && passphrase != nullptr && passphrase[0] != '\0';
  }

  std::unique_ptr<Block> data;
};

// Byte rotation of the tails that block modes leave unenciphered: left by 5
// when encrypting, by 3 (which restores it) when decrypting.
inline unsigned char rotateLeft(unsigned char b, int bits) {
  return static_cast<unsigned char>((b << bits) | (b >> (8 - bits)));
}
inline void rotateTail(unsigned char* bytes, uint32_t count, bool encrypting) {
  const int bits = encrypting ? 5 : 3;
  for (uint32_t i = 0; i < count; ++i) bytes[i] = rotateLeft(bytes[i], bits);
}

using Factory = std::unique_ptr<Algorithm> (*)();
struct AlgorithmTableEntry {
  int32_t id;
  Factory create;
};
// 1 DES, 2 Qwik, 3 VCrypt1, 4 Blowfish128, 5 TripleDES, 6 Blowfish56, 8 AES,
// 9 AES256, 10 AESNI256 (no 7), in that order. Each entry makes a new,
// unkeyed object.
extern const AlgorithmTableEntry algorithmTable[9];

}  // namespace Encryption
