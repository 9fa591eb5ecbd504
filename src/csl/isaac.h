#pragma once

#include <cstdint>

// The published ISAAC generator (32-bit words). Fast and reproducible, for
// spreading and sampling only: keys, nonces and authentication keys are
// drawn from OpenSSL's RAND_bytes, never from here. A state belongs to one
// user at a time.
struct IsaacState {
  int32_t count;
  uint32_t results[256];
  uint32_t memory[256];
  uint32_t a, b, c;
};

// Initialises from the seed held in `results` with a, b and c cleared;
// leaves 256 fresh results.
void isaacInit(IsaacState* state);
// The same initialisation keeping a, b and c as they are (callers that seed
// those too).
void isaacInitialise(IsaacState* state);
// The published mixing step over eight working words.
void isaacMix(uint32_t words[8]);
void isaacGenerate(IsaacState* state);
// The next number: results are taken from the end downwards.
uint32_t isaacNext(IsaacState* state);
// Fills 256 bytes from the system's random source; true on success.
bool fillWithCryptoRandom(uint8_t* buffer256);
// Seeds a state from the system's random source; false when that fails.
bool isaacSeedFromSystem(IsaacState* state);
