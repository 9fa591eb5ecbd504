#include "cipher/crc.h"

#include <cpuid.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cipher/cpu_features.h"
#include "cipher/crc_clmul.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

// T0 followed by the 31 derived tables of the 32-bytes-per-step update.
uint32_t g_reflected[32][256];
uint32_t g_msbFirst[256];
std::once_flag g_tablesOnce;
std::atomic<int> g_buildCount{0};

uint32_t msbFirstByteValue(uint32_t v) {
  uint32_t r = v << 24;
  for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : (r << 1);
  return r;
}

uint32_t reverseBits(uint32_t value, int width) {
  uint32_t out = 0;
  for (int i = 0; i < width; ++i) out |= ((value >> i) & 1u) << (width - 1 - i);
  return out;
}

void crc_buildTables() {
  for (uint32_t i = 0; i < 256; ++i)
    g_reflected[0][i] = reverseBits(msbFirstByteValue(reverseBits(i, 8)), 32);
  for (int k = 0; k < 31; ++k) {
    for (int i = 0; i < 256; ++i) {
      const uint32_t t = g_reflected[k][i];
      g_reflected[k + 1][i] = g_reflected[0][t & 0xFF] ^ (t >> 8);
    }
  }
  for (uint32_t i = 0; i < 256; ++i) g_msbFirst[i] = msbFirstByteValue(i);
  g_buildCount.fetch_add(1, std::memory_order_relaxed);
}

inline uint32_t reflectedStep(uint32_t r, uint8_t b) {
  return (r >> 8) ^ g_reflected[0][(r ^ b) & 0xFF];
}

uint32_t msbFirstUpdate(const uint8_t* p, uint32_t length, uint32_t r) {
  for (uint32_t i = 0; i < length; ++i) r = (r << 8) ^ g_msbFirst[((r >> 24) ^ p[i]) & 0xFF];
  return r;
}

}  // namespace

void crc_initOnce() { std::call_once(g_tablesOnce, crc_buildTables); }

int crc_tableBuildCount() { return g_buildCount.load(std::memory_order_relaxed); }

CrcCalculator* crc_create(int kind) {
  uint32_t reflected = 0;
  switch (kind) {
    case 1:
    case 3:
    case 4:
      reflected = 1;
      break;
    case 5:
      reflected = 0;
      break;
    default:
      return nullptr;
  }
  auto* calculator = static_cast<CrcCalculator*>(std::malloc(sizeof(CrcCalculator)));
  if (calculator == nullptr) {
    I18NMessage::Message message(
        msg::kOutOfMemory, "CRCK", 4,
        I18NMessage::Parameter(static_cast<unsigned int>(sizeof(CrcCalculator))));
    I18NMessage::log_if_set(message);
    return nullptr;
  }
  calculator->polynomial = kPolynomial;
  calculator->reflected = reflected;
  crc_initOnce();
  return calculator;
}

bool processorHasPclmul() {
  static const bool answer =
      (Encryption::cpuidLeaf1Ecx() & (bit_PCLMUL | bit_SSE4_1)) == (bit_PCLMUL | bit_SSE4_1);
  return answer;
}

bool processorHasWideClmul() {
  // The probe includes the operating system's saving of the 512-bit state.
  static const bool answer =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  return answer;
}

uint32_t crc32_reflected_update(const void* data, uint32_t length, uint32_t start) {
  if (length >= 256 && processorHasWideClmul()) {
    const uint32_t folded = length - length % 16;
    const uint32_t r =
        crc_clmul::reflectedUpdateWide(static_cast<const unsigned char*>(data), folded, start);
    return crc32_sliced_update(static_cast<const uint8_t*>(data) + folded, length - folded, r);
  }
  // The carry-less-multiply kernel folds 64 bytes a step, faster than the
  // tables on processors that have it; it gives the same register.
  if (length >= 64 && processorHasPclmul()) {
    const uint32_t folded = length - length % 16;
    const uint32_t r =
        crc_clmul::reflectedUpdate(static_cast<const unsigned char*>(data), folded, start);
    return crc32_sliced_update(static_cast<const uint8_t*>(data) + folded, length - folded, r);
  }
  return crc32_sliced_update(data, length, start);
}

uint32_t crc32_sliced_update(const void* data, uint32_t length, uint32_t start) {
  crc_initOnce();
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t r = start;
  while (length > 0 && (reinterpret_cast<uintptr_t>(p) & 3u) != 0) {
    r = reflectedStep(r, *p++);
    --length;
  }
  while (length >= 32) {
    // The register goes into the first four bytes; each byte then indexes its
    // own table (byte 0 the 31-steps-ahead table, byte 31 the base table).
    uint64_t w[4];
    std::memcpy(w, p, sizeof(w));
    if constexpr (std::endian::native != std::endian::little)
      for (auto& word : w) word = __builtin_bswap64(word);
    w[0] ^= r;
    uint32_t next = 0;
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 8; ++j) next ^= g_reflected[31 - (8 * k + j)][(w[k] >> (8 * j)) & 0xFF];
    r = next;
    p += 32;
    length -= 32;
  }
  while (length > 0) {
    r = reflectedStep(r, *p++);
    --length;
  }
  return r;
}

uint32_t crc_compute(const CrcCalculator* calculator, const void* data, uint32_t length,
                     uint32_t start) {
  if (calculator->reflected != 0) return crc32_reflected_update(data, length, start);
  crc_initOnce();
  return msbFirstUpdate(static_cast<const uint8_t*>(data), length, start);
}

uint32_t crc_update(const CrcCalculator* calculator, const void* data, uint32_t length,
                    uint32_t start) {
  return start ^ crc_compute(calculator, data, length, start);
}
