#pragma once

// The carry-less-multiply kernel of the reflected CRC-32. Its unit is
// compiled with -mpclmul -msse4.1 and includes no standard-library
// templates; call it only after the processor probe.

#include <cstddef>
#include <cstdint>

namespace crc_clmul {

// The reflected register after `length` bytes (at least 64, a multiple of
// 16) from `start`, as the table-driven byte step would leave it.
uint32_t reflectedUpdate(const unsigned char* data, size_t length, uint32_t start);
// The same with 512-bit carry-less multiplies: at least 256 bytes, a multiple
// of 16; only on processors with AVX-512F and VPCLMULQDQ.
uint32_t reflectedUpdateWide(const unsigned char* data, size_t length, uint32_t start);

}  // namespace crc_clmul
