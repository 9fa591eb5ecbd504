#include "vault/random_generator.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

#include "csl/isaac.h"

ISAACCryptoPRNGTemplate<unsigned int>::ISAACCryptoPRNGTemplate()
    : state_(std::make_unique<IsaacState>()) {
  // The greeting and the challenges must not be predictable: the seed comes
  // from the system, never from the clock.
  unsigned int material[256 + 3];
  if (RAND_bytes(reinterpret_cast<unsigned char*>(material), sizeof material) != 1) {
    throw std::runtime_error("the system's random source failed");
  }
  seed(material[256], material[257], material[258], material);
  OPENSSL_cleanse(material, sizeof material);
}

ISAACCryptoPRNGTemplate<unsigned int>::~ISAACCryptoPRNGTemplate() {
  OPENSSL_cleanse(state_.get(), sizeof(IsaacState));
}

void ISAACCryptoPRNGTemplate<unsigned int>::seed(unsigned int a, unsigned int b, unsigned int c,
                                                 const unsigned int* words) {
  if (words != nullptr) {
    std::memcpy(state_->results, words, sizeof state_->results);
  } else {
    std::memset(state_->results, 0, sizeof state_->results);
  }
  state_->a = a;
  state_->b = b;
  state_->c = c;
  initialise(true);
}

void ISAACCryptoPRNGTemplate<unsigned int>::initialise(bool) { isaacInitialise(state_.get()); }

void ISAACCryptoPRNGTemplate<unsigned int>::generate() { isaacGenerate(state_.get()); }

void ISAACCryptoPRNGTemplate<unsigned int>::mix(unsigned int words[8]) { isaacMix(words); }

unsigned int ISAACCryptoPRNGTemplate<unsigned int>::next() { return isaacNext(state_.get()); }

int32_t RandomGenerator::fillBytes(char* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  for (int32_t i = 0; i < length; ++i)
    buffer[i] = static_cast<char>(scaledDraw(generator_.next(), 1, 254));
  return length;
}

int32_t scaledDraw(unsigned int w, int32_t low, int32_t span) {
  return low + static_cast<int32_t>(static_cast<double>(w) / 4294967295.0 * span + 0.5);
}
