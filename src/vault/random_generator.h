#pragma once

#include <cstdint>
#include <memory>

struct IsaacState;

// The ISAAC generator of the vault handshake: the published algorithm (the
// one of csl/isaac.h) over 256 words, seeded with a, b and c as well as the
// 256 seed words. A new generator seeds itself from the system's random
// source. One thread uses a generator.
template <typename Word>
class ISAACCryptoPRNGTemplate;

template <>
class ISAACCryptoPRNGTemplate<unsigned int> {
 public:
  // Seeds from RAND_bytes; throws std::runtime_error when that fails.
  ISAACCryptoPRNGTemplate();
  virtual ~ISAACCryptoPRNGTemplate();
  ISAACCryptoPRNGTemplate(const ISAACCryptoPRNGTemplate&) = delete;
  ISAACCryptoPRNGTemplate& operator=(const ISAACCryptoPRNGTemplate&) = delete;

  // Starts over from a, b, c and the 256 seed words (null: zeros), leaving
  // one batch of 256 results to hand out.
  virtual void seed(unsigned int a, unsigned int b, unsigned int c,
                    const unsigned int* words = nullptr);
  virtual void initialise(bool withSeed);
  virtual void generate();
  virtual void mix(unsigned int words[8]);
  // Results are handed out from index 255 down; the 257th draw after a
  // batch starts a new one.
  unsigned int next();

 private:
  std::unique_ptr<IsaacState> state_;
};

class RandomGenerator {
 public:
  RandomGenerator() = default;
  virtual ~RandomGenerator() = default;

  // Fills `length` bytes, each 1..255 (never a terminator); the length, or
  // 0 with nothing written for a null buffer or a length <= 0.
  int32_t fillBytes(char* buffer, int32_t length);
  unsigned int next() { return generator_.next(); }
  ISAACCryptoPRNGTemplate<unsigned int>& generator() { return generator_; }

 private:
  ISAACCryptoPRNGTemplate<unsigned int> generator_;
};

// low + w scaled onto 0..span, rounded: w = 0 gives low, w = 0xFFFFFFFF
// gives low + span.
int32_t scaledDraw(unsigned int w, int32_t low, int32_t span);
