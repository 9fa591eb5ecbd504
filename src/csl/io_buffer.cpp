#include "csl/io_buffer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"

IoBuffer* allocIoBuffer(uint64_t size) {
  auto* buffer = static_cast<IoBuffer*>(std::calloc(1, sizeof(IoBuffer)));
  if (buffer == nullptr) {
    I18NMessage::LogMessage(msg::kOutOfMemory, "BFFR", 4,
                            I18NMessage::Parameter(static_cast<unsigned long long>(size)));
    return nullptr;
  }
  if (size == 0) return buffer;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    std::free(buffer);
    I18NMessage::LogMessage(msg::kOutOfMemory, "BFFR", 4,
                            I18NMessage::Parameter(static_cast<unsigned long long>(size)));
    return nullptr;
  }
  buffer->kind = 1;
  buffer->base = buffer->dataStart = buffer->writePos = static_cast<uint8_t*>(block);
  buffer->capacity = buffer->freeSpace = size;
  return buffer;
}

int freeIoBuffer(IoBuffer* buffer) {
  if (buffer == nullptr) return 0;
  if (buffer->kind == 1 && munmap(buffer->base, buffer->capacity) != 0) {
    I18NMessage::LogSystemError("BFFR", static_cast<unsigned int>(errno));
  }
  std::free(buffer);
  return 0;
}

uint64_t copyIntoIoBuffer(const void* source, uint64_t n, IoBuffer* buffer) {
  const uint64_t k = n < buffer->freeSpace ? n : buffer->freeSpace;
  if (k == 0) return 0;
  if (source != nullptr) {
    std::memcpy(buffer->writePos, source, k);
  } else {
    std::memset(buffer->writePos, 0, k);
  }
  buffer->writePos += k;
  buffer->used += k;
  buffer->freeSpace -= k;
  return k;
}

uint64_t padIoBuffer(IoBuffer* buffer, uint64_t n) {
  if (n == 0 || buffer->used % n == 0) return buffer->used;
  const uint64_t k = n - buffer->used % n;
  if (buffer->freeSpace < k) compactIoBuffer(buffer);
  if (buffer->freeSpace < k) return 0;
  copyIntoIoBuffer(nullptr, k, buffer);
  return buffer->used;
}

int compactIoBuffer(IoBuffer* buffer) {
  if (buffer->dataStart != buffer->base) {
    std::memmove(buffer->base, buffer->dataStart, buffer->used);
    buffer->dataStart = buffer->base;
    buffer->writePos = buffer->base + buffer->used;
    buffer->freeSpace = buffer->capacity - buffer->used;
  }
  return 1;
}

int significantByteCount(uint64_t value) {
  int count = 0;
  for (; value != 0; value >>= 8) ++count;
  return count;
}
