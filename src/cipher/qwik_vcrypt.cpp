#include "cipher/qwik_vcrypt.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Encryption {

namespace {

const ClassInfo kQwikInfo{2, 8, "Qwik (8-bit)", "Qwik", 1000};
const ClassInfo kVCryptInfo{3, 32, "VCrypt1 (32-bit)", "VCrypt1", 750};

constexpr int32_t kModulus = 2147483647;
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kGeneratorConstant = 127773;
constexpr uint32_t kChunk = 1024;

// Key byte i = S[(3i / L + 3i + 1) mod L] rotated left by 4 - i.
void deriveKey(const unsigned char* text, uint32_t length, unsigned char key[4]) {
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t j = (3 * i / length + 3 * i + 1) % length;
    key[i] = rotateLeft(text[j], static_cast<int>(4 - i));
  }
}

int32_t wrap32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

}  // namespace

Qwik::Qwik() : KeyedAlgorithm(kQwikInfo) {}

int32_t Qwik::open(int direction, const char* passphrase) {
  if (!canOpen(passphrase)) return 0;
  deriveKey(reinterpret_cast<const unsigned char*>(passphrase),
            static_cast<uint32_t>(std::strlen(passphrase)), data->key);
  data->direction = static_cast<unsigned char>(direction);
  return 1;
}

int32_t Qwik::crypt(unsigned char* buffer, uint32_t length) {
  const bool encrypting = data->direction != 0;
  for (uint32_t i = 0; i < length; ++i) {
    const unsigned char k = data->key[i % 4];
    buffer[i] = encrypting ? rotateLeft(buffer[i] ^ k, 5)
                           : static_cast<unsigned char>(rotateLeft(buffer[i], 3) ^ k);
  }
  return 1;
}

VCrypt::VCrypt() : KeyedAlgorithm(kVCryptInfo) {}

int32_t VCrypt::open(int direction, const char* passphrase) {
  if (!canOpen(passphrase)) return 0;
  // The key comes from a copy of at most the first 63 bytes.
  const uint32_t length = static_cast<uint32_t>(strnlen(passphrase, 63));
  deriveKey(reinterpret_cast<const unsigned char*>(passphrase), length, data->key);
  data->direction = static_cast<unsigned char>(direction);
  return 1;
}

void VCrypt::step() {
  int32_t& s = data->state;
  if (s > data->quotient) {
    s = wrap32(static_cast<int64_t>(s % data->quotient) * kMultiplier -
               static_cast<int64_t>(s / data->quotient) * data->correction);
    if (s <= 0) s = wrap32(static_cast<int64_t>(s) + kModulus);
  } else {
    s = wrap32(static_cast<int64_t>(s) * kMultiplier) % kModulus;
  }
}

void VCrypt::keyStream(unsigned char* chunk, uint32_t count) {
  int shift = 24;
  for (uint32_t i = 0; i < count; ++i) {
    chunk[i] ^= static_cast<unsigned char>((data->state >> shift) & 0xFF);
    if (shift > 0) {
      shift -= 8;
    } else {
      shift = 24;
      step();
    }
  }
}

int32_t VCrypt::crypt(unsigned char* buffer, uint32_t length) {
  if (!data) return 0;
  const bool encrypting = data->direction != 0;
  const uint32_t key = (uint32_t{data->key[0]} << 24) | (uint32_t{data->key[1]} << 16) |
                       (uint32_t{data->key[2]} << 8) | uint32_t{data->key[3]};
  for (uint32_t offset = 0; offset < length;) {
    const uint32_t c = std::min(kChunk, length - offset);
    unsigned char* chunk = buffer + offset;
    data->quotient = kGeneratorConstant;
    data->correction = kGeneratorConstant;
    data->state = static_cast<int32_t>(key + c);
    if (data->state <= 0) data->state = wrap32(static_cast<int64_t>(data->state) + kModulus);
    step();
    auto swapPairs = [chunk, c] {
      for (uint32_t k = 0; 2 * k < c / 2; ++k) std::swap(chunk[2 * k], chunk[c - 1 - 2 * k]);
    };
    if (encrypting) {
      swapPairs();
      keyStream(chunk, c);
    } else {
      keyStream(chunk, c);
      swapPairs();
    }
    offset += c;
  }
  // The generator state is derived from the key.
  OPENSSL_cleanse(&data->state, sizeof(data->state));
  return 1;
}

}  // namespace Encryption
