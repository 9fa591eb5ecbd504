#pragma once

#include <cstdint>

// One block of page-aligned memory that readers and writers of the vault and
// volume formats fill and drain. Not locked: one thread at a time.
struct IoBuffer {
  int32_t kind;        // 1: a block is mapped; 0: none
  uint8_t* base;       // start of the block
  uint8_t* dataStart;  // first byte not yet consumed
  uint8_t* writePos;   // where the next bytes go
  uint64_t capacity;   // size of the block
  uint64_t freeSpace;  // bytes between writePos and the block's end
  uint64_t used;       // bytes between dataStart and writePos
};

// Null (after logging BFFR 4109) when the record or the block cannot be had.
IoBuffer* allocIoBuffer(uint64_t size);
int freeIoBuffer(IoBuffer* buffer);
// Copies min(n, free space) bytes (zeros for a null source); returns the count.
uint64_t copyIntoIoBuffer(const void* source, uint64_t n, IoBuffer* buffer);
// Pads with zeros to a multiple of n; the new used count, or 0 without room.
uint64_t padIoBuffer(IoBuffer* buffer, uint64_t n);
int compactIoBuffer(IoBuffer* buffer);

// Low-order bytes needed to hold the value: 0 for 0, else 1..8.
int significantByteCount(uint64_t value);
