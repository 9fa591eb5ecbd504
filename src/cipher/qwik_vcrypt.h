#pragma once

#include "cipher/algorithm.h"

namespace Encryption {

struct QwikBlock {
  unsigned char key[4];
  unsigned char direction;
};

struct VCryptBlock {
  unsigned char key[4];
  unsigned char direction;
  int32_t state;
  int32_t quotient;
  int32_t correction;
};

// Id 2: each byte combined with a key byte and a fixed rotation.
class Qwik : public KeyedAlgorithm<QwikBlock> {
 public:
  Qwik();
  int32_t open(int direction, const char* passphrase) override;
  int32_t crypt(unsigned char* buffer, uint32_t length) override;
};

// Id 3 ("VCrypt1"): chunks of up to 1024 bytes, pair-swapped and combined
// with a multiplicative generator's stream seeded from key and chunk length.
class VCrypt : public KeyedAlgorithm<VCryptBlock> {
 public:
  VCrypt();
  int32_t open(int direction, const char* passphrase) override;
  int32_t crypt(unsigned char* buffer, uint32_t length) override;

 private:
  void step();
  void keyStream(unsigned char* chunk, uint32_t count);
};

}  // namespace Encryption
