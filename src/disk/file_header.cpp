#include "disk/file_header.h"

#include <cstdlib>
#include <memory>

#include "cipher/crc.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace {

constexpr int kReflectedKind = 3;
constexpr int kMsbFirstKind = 5;

struct FreeCalculator {
  void operator()(CrcCalculator* calculator) const { std::free(calculator); }
};
using Calculator = std::unique_ptr<CrcCalculator, FreeCalculator>;

Calculator MakeCalculator(int kind) {
  Calculator calculator(crc_create(kind));
  if (!calculator)
    throw tracedI18NError(
        __FILE__, "computeItemChecksums", __LINE__,
        VI18NError(facility::kDevc, msg::kChecksumCalculatorFailed, VI18NError::Parameter(8)));
  return calculator;
}

uint32_t Crc(const CrcCalculator* calculator, const void* data, size_t length) {
  return length == 0 || data == nullptr
             ? 0
             : crc_compute(calculator, data, static_cast<uint32_t>(length), 0);
}

}  // namespace

ItemChecksums& computeItemChecksums(ItemChecksums& sums, const uint8_t* security,
                                    size_t securityLength, const FileBasicRecord& basic,
                                    const uint8_t* extendedAttributes, size_t eaLength,
                                    const uint8_t* streams, size_t streamsLength,
                                    const uint8_t* objectId, size_t objectIdLength,
                                    bool dataStreamSuppressed) {
  FileBasicRecord masked = basic;
  masked.attributes &= kChecksumAttributeMask;
  {
    const Calculator reflected = MakeCalculator(kReflectedKind);
    sums.words[0] = Crc(reflected.get(), security, securityLength);
    sums.words[1] = Crc(reflected.get(), &masked, sizeof masked);
    sums.words[2] = Crc(reflected.get(), extendedAttributes, eaLength);
    sums.words[3] = Crc(reflected.get(), streams, streamsLength);
    sums.words[4] = Crc(reflected.get(), objectId, objectIdLength);
  }
  const Calculator msbFirst = MakeCalculator(kMsbFirstKind);
  sums.words[5] = Crc(msbFirst.get(), &masked, sizeof masked);
  uint32_t presence = 0;
  if (securityLength != 0) presence |= kPresenceSecurity;
  if (!dataStreamSuppressed) presence |= kPresenceData;
  if (eaLength != 0) presence |= kPresenceExtendedAttributes;
  if (streamsLength != 0) presence |= kPresenceStreams;
  if (objectIdLength != 0) presence |= kPresenceObjectId;
  sums.words[6] = presence;
  return sums;
}

bool checksumComponentUnchanged(const ItemChecksums* oldSums, const ItemChecksums* newSums,
                                int word, uint32_t bit) {
  if (oldSums == nullptr || newSums == nullptr) return false;
  return oldSums->words[word] == newSums->words[word] &&
         ((oldSums->words[6] ^ newSums->words[6]) & bit) == 0;
}

bool basicHeaderUnchanged(const ItemChecksums* oldSums, const ItemChecksums* newSums) {
  return checksumComponentUnchanged(oldSums, newSums, 1, kPresenceData) &&
         oldSums->words[5] == newSums->words[5];
}
