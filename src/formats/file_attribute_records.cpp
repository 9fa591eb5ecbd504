#include "formats/file_attribute_records.h"

#include <cstdlib>
#include <cstring>

#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace file_attribute_records_detail {

constexpr int kFacilityHeader = 29;  // HEDR
constexpr int kSeverityFatal = 4;
constexpr uint32_t kBlockSize = 512;
constexpr size_t kShortNameField = 14;
constexpr size_t kShortNameMax = 13;

uint16_t u16At(const uint8_t* record, size_t offset) {
  return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

uint32_t u32At(const uint8_t* record, size_t offset) {
  return static_cast<uint32_t>(record[offset]) | (static_cast<uint32_t>(record[offset + 1]) << 8) |
         (static_cast<uint32_t>(record[offset + 2]) << 16) |
         (static_cast<uint32_t>(record[offset + 3]) << 24);
}

void putU32(uint8_t* record, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

int deliverU8(void* value, uint8_t v) {
  *static_cast<uint8_t*>(value) = v;
  return 1;
}

int deliverU16(void* value, uint16_t v) {
  *static_cast<uint16_t*>(value) = v;
  return 1;
}

int deliverU32(void* value, uint32_t v) {
  *static_cast<uint32_t*>(value) = v;
  return 1;
}

// A zero FILETIME is the current time; one the system cannot convert is
// not delivered.
int deliverTime(void* value, const uint8_t* record, size_t offset) {
  const FILETIME fileTime{u32At(record, offset), u32At(record, offset + 4)};
  isotime t{};
  if (VDateTime::FromFileTime(&t, &fileTime) <= 0) return 0;
  static_cast<VDateTime*>(value)->m_time = t;
  return 1;
}

// Rounded up; a zero divisor delivers nothing.
int deliverBlocks(void* value, uint32_t size, uint32_t blockSize) {
  if (blockSize == 0) return 0;
  return deliverU32(value, size / blockSize + (size % blockSize != 0 ? 1 : 0));
}

// Ids of name spaces 2 and 9.
int readSlashRecord(uint32_t id, void* value, const uint8_t* record, bool nameSpace9) {
  switch (id) {
    case 2:
    case 4:
    case 14:
    case 0x8342:
      return deliverU32(value, u32At(record, 64));
    case 6:
    case 0x80F203:
      return deliverU32(value, u32At(record, 4));
    case 7:
    case 116:
      return deliverTime(value, record, 56);
    case 12:
      return deliverU16(value, u16At(record, 0));
    case 13:
    case 0x80F206:
      return deliverU32(value, u32At(record, 28));
    case 15:
      return deliverU32(value, u32At(record, 68));
    case 68:
      return deliverTime(value, record, 48);
    case 0x80F204:
      return deliverU32(value, u32At(record, 12));
    case 0x80F209:
      return deliverU32(value, u32At(record, 8));
    case 0x8640:
      return nameSpace9 ? deliverU16(value, 0) : 0;
    default:
      return 0;
  }
}

uint32_t toFileTimeOrZero(const VDateTime& value, uint32_t* high) {
  FILETIME fileTime{0, 0};
  if (VDateTime::ToFileTime(&value.m_time, &fileTime) <= 0) fileTime = FILETIME{0, 0};
  *high = fileTime.dwHighDateTime;
  return fileTime.dwLowDateTime;
}

void putTime(uint8_t* record, size_t offset, const VDateTime& value) {
  uint32_t high = 0;
  const uint32_t low = toFileTimeOrZero(value, &high);
  putU32(record, offset, low);
  putU32(record, offset + 4, high);
}

}  // namespace file_attribute_records_detail

namespace formats {

size_t attributeRecordSize(int nameSpace) {
  switch (nameSpace) {
    case 0:
      return kAttributeRecordSizeNs0;
    case 2:
      return kAttributeRecordSizeNs2;
    case 4:
      return kAttributeRecordSizeNs4;
    case 8:
      return kAttributeRecordSizeNs8;
    case 9:
      return kAttributeRecordSizeNs9;
    default:
      return 0;
  }
}

}  // namespace formats

int readAttributeBlock(uint32_t id, void* value, int* textLength, const uint8_t* record) {
  namespace d = file_attribute_records_detail;
  if (value == nullptr || record == nullptr) return 0;
  switch (id) {
    case 2:
    case 4:
    case 14:
    case 0x8552:
      return d::deliverU32(value, d::u32At(record, 36));
    case 6:
    case 0x8562:
      return d::deliverU32(value, d::u32At(record, 4));
    case 7:
    case 0x85F402:
      return d::deliverTime(value, record, 24);
    case 9:
    case 0x85F400:
      return d::deliverTime(value, record, 8);
    case 12:
      return d::deliverU16(value, d::u16At(record, 0));
    case 15:
    case 0x8542:
      return d::deliverU32(value, d::u32At(record, 32));
    case 0x85F401:
      return d::deliverTime(value, record, 16);
    case 0x8501: {
      // Stays inside the 14-byte field even when its terminator is missing.
      const char* field = reinterpret_cast<const char*>(record + 40);
      const size_t length = strnlen(field, d::kShortNameMax);
      auto* text = static_cast<char*>(value);
      std::memcpy(text, field, length);
      text[length] = '\0';
      if (textLength != nullptr) *textLength = static_cast<int>(length);
      return 1;
    }
    default:
      return 0;
  }
}

int readAttributeBlockNs0(uint32_t id, void* value, const uint8_t* record) {
  namespace d = file_attribute_records_detail;
  if (value == nullptr || record == nullptr) return 0;
  switch (id) {
    case 2:
    case 4:
    case 14:
    case 0x8342:
      return d::deliverU32(value, d::u32At(record, 28));
    case 3:
    case 5:
      return d::deliverBlocks(value, d::u32At(record, 28), d::u32At(record, 36));
    case 6:
    case 0x8340:
      return d::deliverU8(value, record[2]);
    case 7:
    case 0x83F400:
      return d::deliverTime(value, record, 4);
    case 11:
      return d::deliverU32(value, d::kBlockSize);
    case 12:
      return d::deliverU16(value, d::u16At(record, 0));
    case 15:
      return d::deliverU32(value, d::u32At(record, 32));
    default:
      return 0;
  }
}

int readAttributeBlockNs2(uint32_t id, void* value, const uint8_t* record) {
  if (value == nullptr || record == nullptr) return 0;
  return file_attribute_records_detail::readSlashRecord(id, value, record, false);
}

int readAttributeBlockNs9(uint32_t id, void* value, const uint8_t* record) {
  if (value == nullptr || record == nullptr) return 0;
  return file_attribute_records_detail::readSlashRecord(id, value, record, true);
}

int readAttributeBlockNs4(uint32_t id, void* value, const uint8_t* record) {
  namespace d = file_attribute_records_detail;
  if (value == nullptr || record == nullptr) return 0;
  switch (id) {
    case 2:
    case 14:
    case 0x8442:
      return d::deliverU32(value, d::u32At(record, 16));
    case 3:
      return d::deliverBlocks(value, d::u32At(record, 16), d::kBlockSize);
    case 4:
    case 0x8452:
      return d::deliverU32(value, d::u32At(record, 20));
    case 5:
      return d::deliverBlocks(value, d::u32At(record, 20), d::kBlockSize);
    case 6:
    case 0x8440:
      return d::deliverU16(value, d::u16At(record, 2));
    case 7:
    case 0x84F400:
      return d::deliverTime(value, record, 4);
    case 0x84F401:
      return d::deliverTime(value, record, 8);
    case 9:
    case 0x84F402:
      return d::deliverTime(value, record, 12);
    case 11:
      return d::deliverU32(value, d::kBlockSize);
    case 12:
      return d::deliverU16(value, d::u16At(record, 0));
    case 15:
      return d::deliverU32(value, 0);
    default:
      return 0;
  }
}

uint8_t* buildAttributeBlock(int nameSpace, const FileAttributeValues* source) {
  namespace d = file_attribute_records_detail;
  if (nameSpace != 8) return nullptr;
  auto* record = static_cast<uint8_t*>(std::calloc(1, formats::kAttributeRecordSizeNs8));
  if (record == nullptr) {
    VI18NError(d::kFacilityHeader, msg::kOutOfMemory, d::kSeverityFatal, VI18NError::Parameter(0))
        .Log();
    return nullptr;
  }
  d::putU32(record, 4, 128);
  if (source != nullptr) {
    d::putU32(record, 4, source->flags);
    d::putTime(record, 8, source->creationTime);
    d::putTime(record, 16, source->lastAccessTime);
    d::putTime(record, 24, source->lastWriteTime);
    d::putU32(record, 32, source->sizeHigh);
    d::putU32(record, 36, source->sizeLow);
    const size_t length =
        source->shortName.size() < d::kShortNameMax ? source->shortName.size() : d::kShortNameMax;
    std::memcpy(record + 40, source->shortName.data(), length);
    record[40 + length] = 0;
  }
  return record;
}
