#include "cipher/crc_clmul.h"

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

inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i fold(__m128i x, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folds the four 16-byte accumulators, then the remaining whole 16-byte
// blocks, and reduces to the 32-bit register.
uint32_t finishReflected(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const unsigned char* data,
                         size_t length);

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
  return finishReflected(x1, x2, x3, x4, data, length);
}

namespace {

uint32_t finishReflected(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const unsigned char* data,
                         size_t length) {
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
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), r5, 0x00));
  // Barrett reduction to the 32-bit register.
  const __m128i polyMu = _mm_set_epi64x(kMu, kPoly);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), polyMu, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), polyMu, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Fold by 256 bytes: x^(256*8+32) and x^(256*8-32).
constexpr long long kR256Low = 0x11542778aLL, kR256High = 0x1322d1430LL;

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i foldWide(__m512i x, __m512i constants,
                                                                      __m512i next) {
  const __m512i low = _mm512_clmulepi64_epi128(x, constants, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(x, constants, 0x11);
  return _mm512_ternarylogic_epi64(low, high, next, 0x96);
}

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i loadWide(const unsigned char* p) {
  return _mm512_loadu_si512(p);
}

}  // namespace

__attribute__((target("avx512f,vpclmulqdq"))) uint32_t reflectedUpdateWide(
    const unsigned char* data, size_t length, uint32_t start) {
  // Four 64-byte accumulators of four 16-byte lanes each: the same folding as
  // above, sixteen blocks at a time.
  __m512i x0 = _mm512_xor_si512(loadWide(data),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(start))));
  __m512i x1 = loadWide(data + 64), x2 = loadWide(data + 128), x3 = loadWide(data + 192);
  data += 256;
  length -= 256;
  const __m512i by256 = _mm512_set_epi64(kR256High, kR256Low, kR256High, kR256Low, kR256High,
                                         kR256Low, kR256High, kR256Low);
  while (length >= 256) {
    x0 = foldWide(x0, by256, loadWide(data));
    x1 = foldWide(x1, by256, loadWide(data + 64));
    x2 = foldWide(x2, by256, loadWide(data + 128));
    x3 = foldWide(x3, by256, loadWide(data + 192));
    data += 256;
    length -= 256;
  }
  const __m512i by64 = _mm512_set_epi64(kR2, kR1, kR2, kR1, kR2, kR1, kR2, kR1);
  x0 = foldWide(x0, by64, x1);
  x0 = foldWide(x0, by64, x2);
  x0 = foldWide(x0, by64, x3);
  while (length >= 64) {
    x0 = foldWide(x0, by64, loadWide(data));
    data += 64;
    length -= 64;
  }
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, x0);
  return finishReflected(lanes[0], lanes[1], lanes[2], lanes[3], data, length);
}

}  // namespace crc_clmul
