#include "cipher/aesni_kernels.h"

#include <immintrin.h>

namespace Encryption::aesni {

namespace {

constexpr int kRounds = 14;

inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(unsigned char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i roundKey(const unsigned char* schedule, int i) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(schedule + 16 * i));
}

// One step of the 256-bit expansion: w ^= w<<32 ^ w<<64 ^ w<<96, then add the
// broadcast word of the assist result.
inline __m128i expandStep(__m128i w, __m128i assist) {
  w = _mm_xor_si128(w, _mm_slli_si128(w, 4));
  w = _mm_xor_si128(w, _mm_slli_si128(w, 4));
  w = _mm_xor_si128(w, _mm_slli_si128(w, 4));
  return _mm_xor_si128(w, assist);
}

template <int Rcon>
inline void expandPair(__m128i& a, __m128i& b, unsigned char* out) {
  a = expandStep(a, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, Rcon), 0xFF));
  store(out, a);
  b = expandStep(b, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xAA));
  store(out + 16, b);
}

template <int N>
inline void encryptLanes(const unsigned char* schedule, Lane* const* lanes, size_t blocks) {
  for (size_t block = 0; block < blocks; ++block) {
    __m128i state[N];
    for (int l = 0; l < N; ++l)
      state[l] = _mm_xor_si128(_mm_xor_si128(load(lanes[l]->in), load(lanes[l]->chain)),
                               roundKey(schedule, 0));
    for (int r = 1; r < kRounds; ++r) {
      const __m128i k = roundKey(schedule, r);
      for (int l = 0; l < N; ++l) state[l] = _mm_aesenc_si128(state[l], k);
    }
    const __m128i last = roundKey(schedule, kRounds);
    for (int l = 0; l < N; ++l) {
      state[l] = _mm_aesenclast_si128(state[l], last);
      store(lanes[l]->out, state[l]);
      store(lanes[l]->chain, state[l]);
      lanes[l]->in += 16;
      lanes[l]->out += 16;
      lanes[l]->remaining -= 16;
    }
  }
}

}  // namespace

void expandKey256(const unsigned char key[32], unsigned char encryption[240],
                  unsigned char decryption[240]) {
  __m128i a = load(key);
  __m128i b = load(key + 16);
  store(encryption, a);
  store(encryption + 16, b);
  expandPair<0x01>(a, b, encryption + 32);
  expandPair<0x02>(a, b, encryption + 64);
  expandPair<0x04>(a, b, encryption + 96);
  expandPair<0x08>(a, b, encryption + 128);
  expandPair<0x10>(a, b, encryption + 160);
  expandPair<0x20>(a, b, encryption + 192);
  a = expandStep(a, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, 0x40), 0xFF));
  store(encryption + 224, a);

  store(decryption, load(encryption));
  for (int i = 1; i < kRounds; ++i)
    store(decryption + 16 * i, _mm_aesimc_si128(load(encryption + 16 * i)));
  store(decryption + 16 * kRounds, load(encryption + 16 * kRounds));
}

void cbcDecrypt(const unsigned char* schedule, const unsigned char iv[16], unsigned char* buffer,
                size_t blocks) {
  __m128i chain = load(iv);
  size_t i = 0;
  // CBC decryption has no dependency between blocks: four at a time.
  for (; i + 4 <= blocks; i += 4) {
    unsigned char* p = buffer + 16 * i;
    const __m128i c0 = load(p), c1 = load(p + 16), c2 = load(p + 32), c3 = load(p + 48);
    const __m128i k0 = roundKey(schedule, kRounds);
    __m128i s0 = _mm_xor_si128(c0, k0), s1 = _mm_xor_si128(c1, k0), s2 = _mm_xor_si128(c2, k0),
            s3 = _mm_xor_si128(c3, k0);
    for (int r = kRounds - 1; r > 0; --r) {
      const __m128i k = roundKey(schedule, r);
      s0 = _mm_aesdec_si128(s0, k);
      s1 = _mm_aesdec_si128(s1, k);
      s2 = _mm_aesdec_si128(s2, k);
      s3 = _mm_aesdec_si128(s3, k);
    }
    const __m128i last = roundKey(schedule, 0);
    store(p, _mm_xor_si128(_mm_aesdeclast_si128(s0, last), chain));
    store(p + 16, _mm_xor_si128(_mm_aesdeclast_si128(s1, last), c0));
    store(p + 32, _mm_xor_si128(_mm_aesdeclast_si128(s2, last), c1));
    store(p + 48, _mm_xor_si128(_mm_aesdeclast_si128(s3, last), c2));
    chain = c3;
  }
  for (; i < blocks; ++i) {
    unsigned char* p = buffer + 16 * i;
    const __m128i c = load(p);
    __m128i s = _mm_xor_si128(c, roundKey(schedule, kRounds));
    for (int r = kRounds - 1; r > 0; --r) s = _mm_aesdec_si128(s, roundKey(schedule, r));
    store(p, _mm_xor_si128(_mm_aesdeclast_si128(s, roundKey(schedule, 0)), chain));
    chain = c;
  }
}

void cbcEncryptLanes(const unsigned char* schedule, Lane* const* lanes, int count, size_t blocks) {
  switch (count) {
    case 4:
      encryptLanes<4>(schedule, lanes, blocks);
      break;
    case 3:
      encryptLanes<3>(schedule, lanes, blocks);
      break;
    case 2:
      encryptLanes<2>(schedule, lanes, blocks);
      break;
    case 1:
      encryptLanes<1>(schedule, lanes, blocks);
      break;
    default:
      break;
  }
}

}  // namespace Encryption::aesni
