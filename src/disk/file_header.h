#pragma once
// The two fixed records of a disk item: the file header record `fhdr` and
// the change checksums `ItemChecksums` computed over a file's metadata.
//
// fhdr, 64 bytes, little-endian:
//   0  u16   processing flags        4  u32  attributes
//   2  u16   reserved                8  u64  creation time (FILETIME)
//   16 u64   last-access time        24 u64  last-write time
//   32 u32   size, high              36 u32  size, low
//   40 14    short name, NUL-ended (empty: none)
//   54 u16   reserved
//   56 u32   unnamed data stream size, high
//   60 u32   unnamed data stream size, low
//
// Basic record, 44 bytes, little-endian (the checksums' input):
//   0 creation, 8 last access, 16 last write (FILETIMEs), 24 data size high,
//   28 data size low, 32 allocation size high, 36 allocation size low,
//   40 attributes masked with kChecksumAttributeMask.
//
// ItemChecksums, seven u32 words: 0 security descriptor, 1 basic record,
// 2 extended attributes, 3 stream information, 4 object id (reflected
// CRC-32, start 0, no final inversion), 5 basic record (MSB-first form),
// 6 presence bits (kPresence*). An empty component has CRC 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#pragma pack(push, 1)
struct fhdr {
  uint16_t fhdr_flags;
  uint16_t fhdr_reserved;
  uint32_t fhdr_attributes;
  uint64_t fhdr_creation_time;
  uint64_t fhdr_access_time;
  uint64_t fhdr_write_time;
  uint32_t fhdr_size_high;
  uint32_t fhdr_size_low;
  char fhdr_alt_file_name[14];
  uint16_t fhdr_reserved2;
  uint32_t fhdr_data_size_high;
  uint32_t fhdr_data_size_low;
};

struct FileBasicRecord {
  uint64_t creationTime;
  uint64_t lastAccessTime;
  uint64_t lastWriteTime;
  uint32_t dataSizeHigh;
  uint32_t dataSizeLow;
  uint32_t allocationSizeHigh;
  uint32_t allocationSizeLow;
  uint32_t attributes;
};
#pragma pack(pop)
static_assert(sizeof(fhdr) == 64);
static_assert(offsetof(fhdr, fhdr_alt_file_name) == 40);
static_assert(offsetof(fhdr, fhdr_data_size_high) == 56);
static_assert(sizeof(FileBasicRecord) == 44);

// Only encrypted, offline, reparse point, sparse and directory count.
inline constexpr uint32_t kChecksumAttributeMask = 0x5610;

// A raw information buffer: its storage and the length of its valid bytes.
struct RawInfoBuffer {
  static constexpr size_t kInitialSize = 1024;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kInitialSize);
  size_t valid = 0;
  // New storage of the size; the old contents are dropped.
  void Resize(size_t size) {
    bytes.assign(size, 0);
    valid = 0;
  }
};

struct ItemChecksums {
  uint32_t words[7] = {};
};

inline constexpr uint32_t kPresenceData = 0x01;
inline constexpr uint32_t kPresenceSecurity = 0x02;
inline constexpr uint32_t kPresenceStreams = 0x04;
inline constexpr uint32_t kPresenceExtendedAttributes = 0x08;
inline constexpr uint32_t kPresenceObjectId = 0x10;

// Fills and returns the record (the basic record's attributes are masked
// first). Throws VI18NError "DEVC" 4431 (8) when a CRC calculator cannot be
// made.
ItemChecksums& computeItemChecksums(ItemChecksums& sums, const uint8_t* security,
                                    size_t securityLength, const FileBasicRecord& basic,
                                    const uint8_t* extendedAttributes, size_t eaLength,
                                    const uint8_t* streams, size_t streamsLength,
                                    const uint8_t* objectId, size_t objectIdLength,
                                    bool dataStreamSuppressed);

// Whether component word (0, 2, 3 or 4) with presence bit `bit` is unchanged
// between an old and a new record; a missing record counts as changed.
bool checksumComponentUnchanged(const ItemChecksums* oldSums, const ItemChecksums* newSums,
                                int word, uint32_t bit);
// The basic header: words 1 and 5 and presence bit 0x01.
bool basicHeaderUnchanged(const ItemChecksums* oldSums, const ItemChecksums* newSums);
