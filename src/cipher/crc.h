#pragma once

#include <cstdint>

// CRC-32 calculators over the polynomial 0x04C11DB7, reflected (LSB first) or
// MSB-first. The tables are process-wide, built once and then only read, so
// calculators may be used from any thread.
//
// Callers rely on the exact register operations: `crc_compute` applies no
// final XOR, and `crc_update` returns start XOR `crc_compute` (so chaining
// calls differs from zlib's `crc32` chaining).

struct CrcCalculator {
  uint32_t polynomial;  // always 0x04C11DB7; the tables are fixed for it
  uint32_t reflected;   // 1 reflected, 0 MSB-first
};

// Kinds 1, 3 and 4: reflected; 5: MSB-first; any other kind: null, nothing
// logged. The record comes from malloc and the caller releases it with free.
// When it cannot be allocated, "CRCK" 4109 (severity F, the record size) is
// logged and the result is null.
CrcCalculator* crc_create(int kind);

// The register after `length` bytes from `start`, without final XOR.
uint32_t crc_compute(const CrcCalculator* calculator, const void* data, uint32_t length,
                     uint32_t start);

// start XOR crc_compute(calculator, data, length, start).
uint32_t crc_update(const CrcCalculator* calculator, const void* data, uint32_t length,
                    uint32_t start);

// The reflected register update: carry-less multiplication on processors
// that have it, otherwise the tables.
uint32_t crc32_reflected_update(const void* data, uint32_t length, uint32_t start);
// The table form: 32 bytes per step after 4-byte alignment.
uint32_t crc32_sliced_update(const void* data, uint32_t length, uint32_t start);
// Whether the processor has the carry-less multiply (and SSE4.1); probed once.
bool processorHasPclmul();
// Whether it has the 512-bit carry-less multiply (AVX-512F and VPCLMULQDQ).
bool processorHasWideClmul();

// Builds the tables once per process; concurrent callers wait for the builder.
void crc_initOnce();

// How many times the tables were built in this process (0 or 1).
int crc_tableBuildCount();
