#include "csl/isaac.h"

#include <openssl/rand.h>

#include <cstring>

void isaacMix(uint32_t w[8]) {
  uint32_t& a = w[0];
  uint32_t& b = w[1];
  uint32_t& c = w[2];
  uint32_t& d = w[3];
  uint32_t& e = w[4];
  uint32_t& f = w[5];
  uint32_t& g = w[6];
  uint32_t& h = w[7];
  a ^= b << 11;
  d += a;
  b += c;
  b ^= c >> 2;
  e += b;
  c += d;
  c ^= d << 8;
  f += c;
  d += e;
  d ^= e >> 16;
  g += d;
  e += f;
  e ^= f << 10;
  h += e;
  f += g;
  f ^= g >> 4;
  a += f;
  g += h;
  g ^= h << 8;
  b += g;
  h += a;
  h ^= a >> 9;
  c += h;
  a += b;
}

void isaacGenerate(IsaacState* s) {
  uint32_t a = s->a;
  uint32_t b = s->b + (++s->c);
  for (int i = 0; i < 256; ++i) {
    const uint32_t x = s->memory[i];
    switch (i & 3) {
      case 0:
        a ^= a << 13;
        break;
      case 1:
        a ^= a >> 6;
        break;
      case 2:
        a ^= a << 2;
        break;
      default:
        a ^= a >> 16;
        break;
    }
    a += s->memory[(i + 128) & 255];
    const uint32_t y = s->memory[(x >> 2) & 255] + a + b;
    s->memory[i] = y;
    b = s->memory[(y >> 10) & 255] + x;
    s->results[i] = b;
  }
  s->a = a;
  s->b = b;
}

void isaacInit(IsaacState* s) {
  s->a = s->b = s->c = 0;
  isaacInitialise(s);
}

void isaacInitialise(IsaacState* s) {
  uint32_t w[8];
  for (uint32_t& v : w) v = 0x9e3779b9u;
  for (int i = 0; i < 4; ++i) isaacMix(w);
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t* source = pass == 0 ? s->results : s->memory;
    for (int i = 0; i < 256; i += 8) {
      for (int k = 0; k < 8; ++k) w[k] += source[i + k];
      isaacMix(w);
      std::memcpy(&s->memory[i], w, sizeof w);
    }
  }
  isaacGenerate(s);
  s->count = 256;
}

uint32_t isaacNext(IsaacState* s) {
  if (s->count > 0) return s->results[--s->count];
  isaacGenerate(s);
  s->count = 255;
  return s->results[255];
}

bool fillWithCryptoRandom(uint8_t* buffer256) {
  return buffer256 != nullptr && RAND_bytes(buffer256, 256) == 1;
}

bool isaacSeedFromSystem(IsaacState* state) {
  uint8_t seed[256 * 4];
  for (int i = 0; i < 4; ++i) {
    if (!fillWithCryptoRandom(seed + 256 * i)) return false;
  }
  std::memcpy(state->results, seed, sizeof seed);
  isaacInit(state);
  return true;
}
