#pragma once
// Stream files: the backup-format stream sequence of one open file
// (platform/backup_stream.h), read and written stream by stream, and the
// three numberings of stream kinds.
//
//   Windows id (backup)      SIDF code (archive)   device code (back end)
//   1 data                   0                     20
//   2 extended attributes    10                    15
//   3 security               12                    10
//   4 alternate data         11                    30
//   6 property data          15                    32
//   7 object id              16                    33
//   8 reparse data           14                    31
//   9 sparse block           17                    34
//   5, 10, others            18 (unknown)          0 (unknown)
//
// A stream file belongs to the thread of its disk file.
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_file.h"

struct StreamDescriptor {
  uint16_t deviceCode = 0;
  int32_t index = -1;
  uint16_t sidfCode = 0;
  uint32_t attributes = 0;
  int64_t size = -1;  // -1: no stream, writes go to the handle
  std::string name;   // UTF-8
};

// One stream found by ReadStreams.
struct tNTFSStream {
  uint32_t id = 0;
  uint32_t attributes = 0;
  uint64_t size = 0;
  std::string name;  // UTF-8; empty for unnamed streams
  bool hasData = false;
  std::string data;     // the whole data of ids 2, 3, 7 and 8
  uint32_t index = 0;   // among the entries of the same id
  int64_t offset = -1;  // a sparse block's place in the file, as listed
};

namespace csl {

// The stream file interface; every base operation raises VI18NError "UTIL"
// 8821 naming itself.
class IFile {
 public:
  // 2 (NTFS) an NTFSFile, 3 (ReFS) a ReFSFile; others raise 8821.
  static std::unique_ptr<IFile> CreateIFile(int fileSystemType);

  virtual ~IFile() = default;
  virtual bool Initialize(platform::HANDLE handle, const std::string& path);
  // Raises on failure.
  virtual void WriteStream(const StreamDescriptor& descriptor, const void* buffer, uint32_t length,
                           bool forceHeader);
  // The next bytes of one stream; a stream the file lacks reads as 0 bytes.
  // An empty buffer slot is filled with a new buffer of n bytes. Never raises.
  virtual bool ReadStream(uint32_t streamId, uint32_t n, std::vector<uint8_t>& buffer,
                          uint32_t* lengthRead, int64_t* bytesLeft, const std::string& name,
                          int index);
  // The same into the caller's n bytes, with no slot to fill (through
  // ReadStream and a copy unless the file reads in place).
  virtual bool ReadStreamInto(uint32_t streamId, uint32_t n, void* buffer, uint32_t* lengthRead,
                              int64_t* bytesLeft, const std::string& name, int index);
  // Never raises; 0 reads every kind.
  virtual bool ReadStreams(uint32_t streamIdFilter);
  virtual const tNTFSStream* GetStream(uint32_t streamId) const;
  virtual int32_t getNextStream(bool reset);
  virtual const tNTFSStream* getStream(size_t index) const;
  virtual int StreamTypeNtfsToSIDF(uint32_t streamId) const;
  // Raises an integer for an unknown code.
  virtual uint32_t StreamTypeSIDFToWIN(int sidfCode) const;
  virtual int StreamTypeNtfsToDev(uint32_t streamId) const;
  virtual int GetVolumeFileSystemType() const;
  virtual bool WriteObjectID(const void* buffer, uint32_t length);
  // The bytes a stream lacked when the last read failed because the file
  // became shorter while it was read; 0 otherwise. Never raises.
  virtual uint64_t MissingBytes() const { return 0; }
  // The place of the sparse block the last read looked for when the file no
  // longer had it where its listing found it; -1 otherwise. Never raises.
  virtual int64_t MovedBlock() const { return -1; }
  // Whether the listing found a sparse block after the one of that index.
  virtual bool LaterBlockListed(int) const { return false; }
};

}  // namespace csl

class NTFSFile : public csl::IFile {
 public:
  NTFSFile() = default;
  ~NTFSFile() override;
  NTFSFile(const NTFSFile&) = delete;
  NTFSFile& operator=(const NTFSFile&) = delete;

  bool Initialize(platform::HANDLE handle, const std::string& path) override;
  void WriteStream(const StreamDescriptor& descriptor, const void* buffer, uint32_t length,
                   bool forceHeader) override;
  bool ReadStream(uint32_t streamId, uint32_t n, std::vector<uint8_t>& buffer, uint32_t* lengthRead,
                  int64_t* bytesLeft, const std::string& name, int index) override;
  // Reads in place.
  bool ReadStreamInto(uint32_t streamId, uint32_t n, void* buffer, uint32_t* lengthRead,
                      int64_t* bytesLeft, const std::string& name, int index) override;
  bool ReadStreams(uint32_t streamIdFilter) override;
  const tNTFSStream* GetStream(uint32_t streamId) const override;
  int32_t getNextStream(bool reset) override;
  const tNTFSStream* getStream(size_t index) const override;
  int StreamTypeNtfsToSIDF(uint32_t streamId) const override;
  uint32_t StreamTypeSIDFToWIN(int sidfCode) const override;
  int StreamTypeNtfsToDev(uint32_t streamId) const override;
  int GetVolumeFileSystemType() const override { return 2; }
  bool WriteObjectID(const void* buffer, uint32_t length) override;
  uint64_t MissingBytes() const override { return missingBytes_; }
  int64_t MovedBlock() const override { return movedBlock_; }
  bool LaterBlockListed(int index) const override {
    return index >= 0 && static_cast<size_t>(index) + 1 < listedPlaces_.size();
  }
  // DeviceIoControl on the handle without output: true on success. Failures
  // (8671 invalid handle, 8673 failed call after its system error, 8675
  // output returned; "UTIL") are logged and give false, unless errors are
  // ignored: then the result is true and nothing is logged. Never raises.
  bool WriteIOControlCode(uint32_t controlCode, const void* input, uint32_t length,
                          bool ignoreErrors);

  // The alternate streams of the last ReadStreams: CRC of their names,
  // total size and count.
  uint32_t alternateNameChecksum() const { return alternateChecksum_; }
  uint32_t alternateTotalSize() const { return alternateTotal_; }
  uint16_t alternateStreamCount() const { return alternateCount_; }
  size_t streamCount() const { return streams_.size(); }

 protected:
  void ReleaseReadContext();
  void ReleaseWriteContext();
  // One BackupRead; a failure keeps its error and what the file lacked.
  bool ReadSome(void* buffer, uint32_t length, uint32_t* read, int* error);
  bool ReadExactly(void* buffer, uint32_t length, int* error);
  void SkipRest();
  void ConsumeLeading(uint32_t id, uint64_t size, uint32_t nameSize);
  // The place the listing found for the sparse block of that index; -1 when
  // there is no listing of it.
  int64_t ListedPlace(int index) const;

  std::string path_;
  platform::HANDLE handle_ = platform::INVALID_HANDLE_VALUE;
  void* readContext_ = nullptr;
  void* writeContext_ = nullptr;
  std::vector<std::unique_ptr<tNTFSStream>> streams_;
  std::vector<int64_t> listedPlaces_;  // of the listed sparse blocks, by index
  int64_t bytesLeft_ = 0;
  uint64_t missingBytes_ = 0;
  // The stream that bytesLeft_ belongs to, how far it was read and, for a
  // listed sparse block, the place its first 8 bytes must hold.
  uint32_t readingId_ = 0;
  int readingIndex_ = -1;
  std::string readingName_;
  uint64_t readingAt_ = 0;
  int64_t expectedPlace_ = -1;
  int64_t movedBlock_ = -1;
  // The index of the sparse block the kept read context stands before; -1
  // when no context is kept between blocks.
  int nextBlock_ = -1;
  uint32_t alternateChecksum_ = 0xFFFFFFFF;
  uint32_t alternateTotal_ = 0;
  uint16_t alternateCount_ = 0;
  int32_t cursor_ = -1;
  // The last header written, kept per file.
  uint32_t lastId_ = 0;
  std::string lastName_;
  std::deque<std::pair<uint32_t, std::string>> fixUps_;
};

namespace csl {

// Restores only the security, data and reparse streams; each other kind is
// reported once (VI18NError "DISK" 5257) and dropped.
class ReFSFile : public NTFSFile {
 public:
  void WriteStream(const StreamDescriptor& descriptor, const void* buffer, uint32_t length,
                   bool forceHeader) override;
  int GetVolumeFileSystemType() const override { return 3; }

 private:
  std::set<std::string> reported_;  // upper-cased kind texts
};

}  // namespace csl

// The Windows stream ids whose read errors on a network path are ignored,
// from the setting "NTFSStreamsIgnoreOnError" (default "BACKUP_EA_DATA,
// BACKUP_OBJECT_ID"); built once per process.
const std::set<uint32_t>& NTFSStreamsIgnoreOnError();
// The ids a list names: tokens split on ';', ',', '|' and blanks, trimmed,
// matched exactly against the stream names.
std::set<uint32_t> parseStreamsIgnoreList(const std::string& list);
