#pragma once

// The AES-instruction kernels. Their unit is compiled with -maes -msse4.1,
// so it includes no standard-library templates (an inline function compiled
// there could be picked for the whole program); call only after the probe.

#include <cstddef>

namespace Encryption::aesni {

void expandKey256(const unsigned char key[32], unsigned char encryption[240],
                  unsigned char decryption[240]);

// CBC decryption of `blocks` 16-byte blocks in place, chaining from `iv`.
void cbcDecrypt(const unsigned char* decryption, const unsigned char iv[16], unsigned char* buffer,
                size_t blocks);

struct Lane {
  unsigned char* in;
  unsigned char* out;
  size_t remaining;
  unsigned char chain[16];
};

// CBC encryption of `blocks` blocks in each of `count` (1 to 4) lanes, their
// instructions interleaved; advances the pointers and the remaining counts.
void cbcEncryptLanes(const unsigned char* encryption, Lane* const* lanes, int count, size_t blocks);

}  // namespace Encryption::aesni
