#pragma once

#include <openssl/blowfish.h>

#include "cipher/algorithm.h"

namespace Encryption {

struct BlowfishBlock {
  BF_KEY schedule;
  unsigned char direction;
};

// Blowfish keyed from the MD5 digest of the pass phrase: whole blocks in CBC
// from the fixed IV, a final partial block in 64-bit CFB.
class BlowfishBase : public KeyedAlgorithm<BlowfishBlock> {
 public:
  int32_t open(int direction, const char* passphrase) override;
  int32_t crypt(unsigned char* buffer, uint32_t length) override;

 protected:
  BlowfishBase(const ClassInfo& info, int keyBytes);

 private:
  int m_keyBytes;
  unsigned char m_iv[8];
};

// Id 4: 16 digest bytes.
class Blowfish128 : public BlowfishBase {
 public:
  Blowfish128();
};

// Id 6: 7 digest bytes.
class Blowfish56 : public BlowfishBase {
 public:
  Blowfish56();
};

}  // namespace Encryption
