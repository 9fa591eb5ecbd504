#pragma once
// The volume trailer a session appends when it finishes writing a backup
// volume: three tagged fields (marker, time of writing, checksum of the
// first two) written into a caller's buffer.
//
// Tagged field: the tag in 1-4 bytes (most significant first, as few as its
// value needs); then, unless the tag implies it, the length: 00 for no data
// or a single zero byte, C0|v for a single byte v below 64 (the byte is not
// written again), one byte below 128, else (n-1)|80 and the length in n
// bytes least significant first; then the data.
//
// Trailer: 80 80 03 02 A5 5A | 80 F4 02 + 16 time bytes | 80 80 03 + the
// running checksum in 1-4 bytes, least significant first.
#include <cstdint>

#include "csl/v_date_time.h"

struct CrcCalculator;

inline constexpr uint32_t kTrailerMarkerTag = 0x808003;
inline constexpr uint32_t kTrailerTimeTag = 0x80F402;
inline constexpr uint32_t kTrailerChecksumTag = 0x808003;
inline constexpr uint16_t kTrailerMarker = 0x5AA5;
inline constexpr uint64_t kTrailerTimeSize = 16;

struct TaggedFieldWriter {
  unsigned char* cursor = nullptr;
  uint64_t room = 0;
  uint64_t total = 0;  // bytes written since the record began
  uint32_t limit = 0;  // 0 in normal writing
  uint32_t checksum = 0;
  // Keeps the running checksum when set (not owned).
  const CrcCalculator* checksumState = nullptr;
  isotime trailerTime{};
};

// Writes `length` data bytes at the cursor; 1, or 0 when they do not fit.
using FieldDataWriter = int (*)(TaggedFieldWriter* writer, uint64_t length, const void* data);
int copyFieldBytes(TaggedFieldWriter* writer, uint64_t length, const void* data);
// The 16 bytes of the isotime at `data`.
int writeFieldDateTime(TaggedFieldWriter* writer, uint64_t length, const void* data);

// 1 when the field was written; 0 when it did not fit (cursor, room and
// checksum as they were, the limit set to the total).
int writeTaggedField(TaggedFieldWriter* writer, uint32_t tag, FieldDataWriter dataWriter,
                     uint64_t length, const void* data);
// 1 with the trailer's size in `result`; 0 when it did not fit, the rest of
// the room zeroed and counted in `result`.
int writeVolumeTrailer(TaggedFieldWriter* writer, uint64_t* result);
