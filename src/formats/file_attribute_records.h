#pragma once
// Fixed-layout attribute records of one file, by name space (the name type
// of the file's name). Records are little-endian byte blocks from malloc;
// the receiver frees them with free().
//
//   name space   0    2    4    8    9
//   size (bytes) 40   72   24   64   72
//
// Name-space-8 record: header word (2), zero (2), attribute flags (4),
// creation, last-access and last-write FILETIMEs (8 each), size high and
// low (4 each), short name (14, zero-terminated, at most 13 characters),
// zero (10).
//
// Readers take an attribute id and an out value whose type the id fixes:
// uint8_t for the name-space-0 flags, uint16_t for header words, the
// name-space-4 flags and id 0x8640, VDateTime for times, the text buffer
// (14 bytes at least) for the short name 0x8501, uint32_t for the rest.
// They return 1 when the value was delivered, 0 when the id is not available
// in the name space (the out value is then untouched).
#include <cstddef>
#include <cstdint>
#include <string>

#include "csl/v_date_time.h"

namespace formats {

inline constexpr size_t kAttributeRecordSizeNs0 = 40;
inline constexpr size_t kAttributeRecordSizeNs2 = 72;
inline constexpr size_t kAttributeRecordSizeNs4 = 24;
inline constexpr size_t kAttributeRecordSizeNs8 = 64;
inline constexpr size_t kAttributeRecordSizeNs9 = 72;

// The record size of a name space, 0 for one without records.
size_t attributeRecordSize(int nameSpace);

}  // namespace formats

int readAttributeBlock(uint32_t id, void* value, int* textLength, const uint8_t* record);
int readAttributeBlockNs0(uint32_t id, void* value, const uint8_t* record);
int readAttributeBlockNs2(uint32_t id, void* value, const uint8_t* record);
int readAttributeBlockNs4(uint32_t id, void* value, const uint8_t* record);
int readAttributeBlockNs9(uint32_t id, void* value, const uint8_t* record);

// The generic attribute values a name-space-8 record is built from.
struct FileAttributeValues {
  uint32_t flags = 0;
  VDateTime creationTime;
  VDateTime lastAccessTime;
  VDateTime lastWriteTime;
  uint32_t sizeHigh = 0;
  uint32_t sizeLow = 0;
  std::string shortName;
};

// A new name-space-8 record (flags 128 without a source), or null for any
// other name space or when memory runs out (HEDR 4109 logged).
uint8_t* buildAttributeBlock(int nameSpace, const FileAttributeValues* source);
