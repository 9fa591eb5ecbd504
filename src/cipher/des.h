#pragma once

#include <openssl/des.h>

#include "cipher/algorithm.h"

namespace Encryption {

struct DesBlock {
  unsigned char key[8];
  unsigned char direction;
};

struct TripleDesBlock {
  DES_key_schedule k1;
  DES_key_schedule k2;
  unsigned char direction;
};

// Id 1: single DES, whole blocks in ECB, the tail rotated.
class DES : public KeyedAlgorithm<DesBlock> {
 public:
  DES();
  int32_t open(int direction, const char* passphrase) override;
  int32_t crypt(unsigned char* buffer, uint32_t length) override;

 private:
  unsigned char m_dk1[8];
  unsigned char m_dk2[8];
};

// Id 5: two-key triple DES as three whole CBC passes (K1, K2 reversed, K1),
// each from the fixed IV with a CFB tail.
class TripleDES : public KeyedAlgorithm<TripleDesBlock> {
 public:
  TripleDES();
  int32_t open(int direction, const char* passphrase) override;
  int32_t crypt(unsigned char* buffer, uint32_t length) override;

 private:
  unsigned char m_iv[8];
};

}  // namespace Encryption
