#pragma once
// Fixed-width little-endian integers on a VBinaryStream, as the older file
// formats store them. Errors are the stream's own (`VError*`).
#include <cstdint>

#include "csl/v_binary_stream.h"

namespace formats {

inline uint16_t readUInt16LE(VBinaryStream& stream) {
  uint8_t b[2];
  stream.ReadBytes(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t u32FromLE(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline uint32_t readUInt32LE(VBinaryStream& stream) {
  uint8_t b[4];
  stream.ReadBytes(b, 4);
  return u32FromLE(b);
}

inline void writeUInt16LE(VBinaryStream& stream, uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  stream.WriteBytes(b, 2);
}

inline void writeUInt32LE(VBinaryStream& stream, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  stream.WriteBytes(b, 4);
}

// A big-endian number of 0..8 bytes; 0 bytes is the value 0.
inline uint64_t readUIntBE(VBinaryStream& stream, int n) {
  uint64_t value = 0;
  if (n > 0) stream.ReadUIntBE(&value, n);
  return value;
}

// The fewest bytes that hold a value: 0 for 0, 1 up to 255, and so on.
inline int minimalByteCount(uint64_t value) {
  int count = 0;
  while (value != 0) {
    ++count;
    value >>= 8;
  }
  return count;
}

inline void writeUIntBE(VBinaryStream& stream, uint64_t value, int n) {
  if (n > 0) stream.WriteUIntBE(value, n);
}

}  // namespace formats
