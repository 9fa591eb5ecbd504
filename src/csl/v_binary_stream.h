#pragma once
// VBinaryStream: byte stream over an open C-runtime file or a caller's
// memory buffer, with the primitive encodings that the synch-set,
// catalogue, rich-attribute and language catalogue files share:
//
//   byte                  1 byte
//   unsigned, n bytes     big-endian, n = 1..8
//   length prefix         base-128 varint, low group first, 0x80 on every
//                         byte but the last (0 -> 00, 128 -> 80 01); written
//                         up to 0xFFFFFFFF (5 bytes), read up to 8 bytes
//   prefixed string/bytes length prefix L, then L bytes (no terminator)
//   zero-terminated text  the bytes, then 00
//   date/time record      16 bytes: zone, year (16-bit little-endian each),
//                         month, day, hour, minute, second, hundredths,
//                         ten-thousandths, millionths (1 byte each), the
//                         reserved 32-bit word (little-endian)
//
// Every failure throws a `VError*` (a VI18NError of facility BSTR; DELT for
// the length-prefixed primitives) that the catcher owns; the cause found by
// MakeSystemError rides along as the inner error. The stream owns its file;
// the memory buffer stays the caller's. One thread at a time.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "csl/v_date_time.h"
#include "csl/v_shared_string.h"

class VError;

class VBinaryStream {
 public:
  enum AccessMode { ReadMode = 0, WriteMode = 1, UpdateMode = 2, ReadShareMode = 3 };

  VBinaryStream();
  VBinaryStream(const VBinaryStream&) = delete;
  VBinaryStream& operator=(const VBinaryStream&) = delete;
  // Closes the stream; a failure to close is logged, not thrown.
  virtual ~VBinaryStream();

  // ReadMode "rb" denying writers, WriteMode "w+b" exclusive, UpdateMode
  // "r+b" exclusive (creating the file and its folders when missing),
  // ReadShareMode "rb" unrestricted.
  void Open(const VSharedString& fileName, AccessMode mode);
  void Open(void* buffer, uint32_t size, AccessMode mode);
  // Takes over an already open file (closed with the stream). A file with
  // no descriptor of its own gives settle: it writes back what it caches
  // and returns the descriptor underneath (for Flush and GetStreamSize).
  using SettleFile = int (*)(void* context);
  void Open(FILE* file, const VSharedString& fileName, AccessMode mode, SettleFile settle = nullptr,
            void* settleContext = nullptr);
  void Close();
  // Flushes the C runtime's buffer and commits the file to disk.
  void Flush();

  void RewindStream(int direction);
  bool AtEndOfStream();
  uint64_t GetStreamSize();
  void GetCurFilePos(fpos_t* position);
  void SetCurFilePos(const fpos_t* position);
  int64_t GetCurFileOffset();
  void MoveCurFilePos(int64_t offset);
  void MoveCurFilePosBEG(int64_t offset);
  void MoveCurFilePosEND(int64_t offset);

  void ReadByte(uint8_t* value);
  void WriteByte(uint8_t value);
  void UngetByte(uint8_t value);
  void ReadBytes(void* destination, uint32_t count);
  // A null source writes count zero bytes.
  void WriteBytes(const void* source, uint32_t count);
  // A plain read of up to count bytes; never throws (file streams only).
  uint64_t ReadRaw(void* destination, uint64_t count);
  // count bytes from offset, leaving the stream's position alone where the
  // file allows it (one positioned read, no seek); throws as ReadBytes.
  void ReadBytesAt(int64_t offset, void* destination, uint32_t count);

  void ReadUIntBE(uint64_t* value, int n);
  void WriteUIntBE(uint64_t value, int n);

  uint64_t ReadLengthPrefix();
  // Reads a prefixed string into buffer and terminates it; the length must
  // be smaller than capacity. Returns the length.
  uint32_t ReadPrefixedString(char* buffer, uint32_t capacity);
  void ReadPrefixedByteVector(std::vector<uint8_t>& bytes);
  void WritePrefixedByteVector(const std::vector<uint8_t>& bytes);
  // Reads a zero-terminated text into buffer (terminator included); a text
  // that does not fit in capacity bytes throws DELT 8127.
  void ReadCString(char* buffer, size_t capacity);
  void ReadStdString(std::string& text);
  void WriteCString(const char* text);
  void ReadDateTime(isotime* value);
  void WriteDateTime(const isotime& value);
  void ReadDateTime(VDateTime* value) { ReadDateTime(&value->m_time); }
  void WriteDateTime(const VDateTime& value) { WriteDateTime(value.m_time); }

  void CheckEndOfFile();
  void CheckIoError();
  // The cause of the failure that just happened: a VI18NError BSTR 4096
  // with the C runtime's text for errno, or null when errno is 0.
  VError* MakeSystemError();

  const VSharedString& GetFileName() const { return m_fileName; }
  bool IsOpen() const { return m_file != nullptr || m_cursor != nullptr; }

 protected:
  bool IsMemory() const { return m_cursor != nullptr; }
  [[noreturn]] void Raise(int number);
  [[noreturn]] void RaiseWithName(int number);
  [[noreturn]] void RaiseWithCause(int number);
  [[noreturn]] void RaiseLength();
  void SwitchToReading();
  void SwitchToWriting();
  void Seek(int64_t offset, int origin);
  uint64_t BytesLeft();
  void OpenFile(AccessMode mode);

  uint8_t* m_bufferStart = nullptr;
  uint32_t m_bufferSize = 0;
  uint8_t* m_cursor = nullptr;
  uint32_t m_bytesLeft = 0;
  FILE* m_file = nullptr;
  VSharedString m_fileName;
  uint32_t m_accessMode = 0;
  AccessMode m_openMode = ReadMode;
  uint32_t m_lastFileOperation = 2;
  int32_t m_lastIoError = 0;

 private:
  int Descriptor();

  SettleFile m_settle = nullptr;
  void* m_settleContext = nullptr;
};
