#pragma once

#include <cstdint>
#include <memory>

#include "cipher/algorithm.h"

namespace Encryption {
// Trace switch "ENC" of the cipher dispatch (with "ENTER" for its scope).
extern bool traceENC;
}  // namespace Encryption

// A new, unkeyed cipher for a cipher id: 1 to 6 and 8 their classes; 9 the
// AES-NI form of AES-256 when the processor has the instructions and flags
// bit 0 is clear, else the library form; any other id (7, 10 included)
// none. The caller keys it with `open` and must test both results.
[[nodiscard]] std::unique_ptr<Encryption::Algorithm> enc_open(int32_t id, uint32_t flags);

// A cipher keyed for one direction, shared with whoever else holds it.
class VEncrypt {
 public:
  explicit VEncrypt(std::shared_ptr<Encryption::Algorithm> cipher) : m_cipher(std::move(cipher)) {}
  // `crypt` of the held cipher in place, in the direction it was keyed for;
  // 0 without a cipher.
  int32_t Crypt(unsigned char* buffer, uint32_t length);

 private:
  std::shared_ptr<Encryption::Algorithm> m_cipher;
};

// Releases the holder and its reference to the cipher; 0. Null accepted.
int32_t enc_close(VEncrypt* holder);
// Both run `VEncrypt::Crypt` (the direction is the one keyed); 0 for null.
int32_t enc_encrypt(VEncrypt* holder, unsigned char* buffer, uint32_t length);
int32_t enc_decrypt(VEncrypt* holder, unsigned char* buffer, uint32_t length);
