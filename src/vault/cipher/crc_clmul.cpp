#include "vault/cipher/crc_clmul.h"

#include <immintrin.h>

namespace crc_clmul {

namespace {

// Folding constants of the reflected polynomial 0xEDB88320: x^(4*128+32),
// x^(4*128-32) (fold by 64 bytes), x^(128+32), x^(128-32) (fold by 16
// bytes), x^64 (64 to 32 bits), the reflected polynomial with its x^32 term
// and the Barrett constant.
constexpr long long kR1 = 0x154442bd4LL, kR2 = 0x1c6e41596LL;
constexpr long long kR3 = 0x1751997d0LL, kR4 = 0x0ccaa009eLL;
constexpr long long kR5 = 0x163cd6124LL;
constexpr long long kPoly = 0x1db710641LL, kMu = 0x1f7011641LL;

inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i fold(__m128i x, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

}  // namespace

uint32_t reflectedUpdate(const unsigned char* data, size_t length, uint32_t start) {
  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(start)));
  __m128i x2 = load(data + 16), x3 = load(data + 32), x4 = load(data + 48);
  data += 64;
  length -= 64;

  const __m128i r2r1 = _mm_set_epi64x(kR2, kR1);
  while (length >= 64) {
    x1 = fold(x1, r2r1, load(data));
    x2 = fold(x2, r2r1, load(data + 16));
    x3 = fold(x3, r2r1, load(data + 32));
    x4 = fold(x4, r2r1, load(data + 48));
    data += 64;
    length -= 64;
  }

  const __m128i r4r3 = _mm_set_epi64x(kR4, kR3);
  x1 = fold(x1, r4r3, x2);
  x1 = fold(x1, r4r3, x3);
  x1 = fold(x1, r4r3, x4);
  while (length >= 16) {
    x1 = fold(x1, r4r3, load(data));
    data += 16;
    length -= 16;
  }

  // 128 to 64 bits, adding 32 zero bits.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(r4r3, x1, 0x01));
  // 64 to 32 bits.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i r5 = _mm_set_epi64x(0, kR5);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), r5, 0x00));
  // Barrett reduction to the 32-bit register.
  const __m128i polyMu = _mm_set_epi64x(kMu, kPoly);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), polyMu, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), polyMu, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

}  // namespace crc_clmul
