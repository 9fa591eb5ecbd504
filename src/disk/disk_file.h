#pragma once
// DiskFile: the one object through which the disk back end touches a file
// or directory, to back it up or to restore it: the open with the access the
// request needs, reads and writes through the handle or its stream file,
// the recorded attributes and times, the last-access time put back after a
// backup read. DiskFileCacheRead reads files of 32 KiB or more through one
// large cache buffer. One thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/file_header.h"
#include "disk/file_streams.h"
#include "platform/win32_file.h"

struct IoBuffer;
class NTFSEncryptedFile;

namespace csl {

// Keeps one handle and the name it was opened under.
class HandleKeeper {
 public:
  HandleKeeper() = default;
  ~HandleKeeper() { Close(); }
  HandleKeeper(const HandleKeeper&) = delete;
  HandleKeeper& operator=(const HandleKeeper&) = delete;

  platform::HANDLE handle() const { return handle_; }
  const std::string& path() const { return path_; }
  bool isOpen() const { return handle_ != platform::INVALID_HANDLE_VALUE; }
  // Closes a previous handle first.
  void Take(platform::HANDLE handle, const std::string& path);
  // True at once without a handle; false (handle kept) when closing fails.
  bool Close();

 private:
  platform::HANDLE handle_ = platform::INVALID_HANDLE_VALUE;
  std::string path_ = "Not initialized";
};

}  // namespace csl

class DiskFile {
 public:
  static constexpr uint32_t kOpenReadData = 0x1;
  static constexpr uint32_t kOpenWriteData = 0x2;
  static constexpr uint32_t kOpenReadAttributes = 0x4;
  static constexpr uint32_t kOpenWriteAttributes = 0x8;
  static constexpr int kBackupRead = 1;
  static constexpr int kRestoreWrite = 0;

  // Raises VI18NError "DISK" 5258 when an encrypted file is to be restored
  // onto a volume that is not NTFS, and the encrypted-file worker's 5264
  // when its raw functions are not bound.
  DiskFile(const std::string& path, uint32_t options, int direction, uint32_t attributes,
           const std::string& catalogueName = {}, const std::string& pathMapping = {},
           uint32_t reparseTag = 0);
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // 0, or the Win32 error (1 for an error without a code) with the handle
  // closed. Never raises.
  int OpenFile(uint32_t openFlags, uint32_t shareFlags, int create);
  // Through the stream file, a read of a stream that ends short of the size
  // currentStream announced (or is no longer there), and the last read of
  // the data of a file now shorter than its header, fail with
  // ERROR_HANDLE_EOF; MissingBytes then tells what the file lacks.
  virtual bool ReadFile(const std::string& streamName, void* buffer, uint32_t toRead,
                        uint32_t* read, platform::OVERLAPPED* overlapped, bool* moreData,
                        int sidfCode, int streamIndex);
  virtual bool WriteFile(const void* buffer, uint32_t toWrite, uint32_t* written,
                         platform::OVERLAPPED* overlapped);

  bool ApplyFileTimes();
  bool ApplyAttributes();
  bool ApplyAttributesClearArchive();
  bool ClearAttributes();
  // True off NTFS; else whether the compression state of the header's
  // attributes could be set on the open handle.
  bool ApplyCompressionState();
  // Puts back the recorded 8.3 name; true when there is none, off NTFS, or
  // when the file already has it. A failure is logged (LogShortNameFailure).
  bool SetFileShortNameA();
  // Raises the integer 128 for a network failure when option bit 7 is set.
  bool RestoreLastAccessTime();
  // 0, or the Win32 error with every valid length 0: 4317 without an open
  // handle, 127 (procedure not found) without the ntdll query functions.
  int GetRawFileHeaderInformation(RawInfoBuffer& security, FileBasicRecord& basic,
                                  RawInfoBuffer& streams, RawInfoBuffer& extendedAttributes,
                                  RawInfoBuffer& objectId, std::vector<uint8_t>* securityCopy,
                                  bool* hasDataStream);
  const std::string& GetPlainName() const { return plainName_; }
  void CloseFileHandle();
  void ReleaseStreamFile() { streamFile_.reset(); }
  int ResetForReopen();
  int CloseAll();

  fhdr header{};
  StreamDescriptor currentStream;
  // At a backup, before the first read of currentStream.
  void BeginStreamRead();
  // After a failed read, the bytes of data the file lacked; 0 for any
  // other failure.
  uint64_t MissingBytes() const;
  // After a failed read, the place of the sparse block the file no longer
  // had where its listing found it; -1 for any other failure.
  int64_t MovedBlock() const { return streamFile_ ? streamFile_->MovedBlock() : -1; }
  csl::IFile* streamFile() const { return streamFile_.get(); }
  // The raw reader and writer of an encrypted file, which then takes every
  // read and write; null for other files.
  NTFSEncryptedFile* encryptedFile() const { return encryptedFile_.get(); }
  platform::HANDLE handle() const { return keeper_->handle(); }
  bool securityWanted() const { return securityWanted_; }
  bool alternateStreamsWanted() const { return alternateWanted_; }
  bool otherStreamsWanted() const { return otherWanted_; }

 protected:
  std::string path_;
  uint32_t options_;
  std::string pathMapping_;
  uint32_t extraCreationFlags_ = 0;
  std::shared_ptr<csl::HandleKeeper> keeper_;
  uint32_t attributes_;
  uint32_t reparseTag_;
  std::unique_ptr<csl::IFile> streamFile_;
  std::unique_ptr<NTFSEncryptedFile> encryptedFile_;
  std::string plainName_;
  uint32_t openFlags_ = 0;
  uint32_t shareFlags_ = 0;
  int lastOpenResult_ = 0;
  bool securityWanted_ = false;
  bool alternateWanted_ = false;
  bool otherWanted_ = false;
  bool fourthFlag_ = false;
  std::vector<uint8_t> securityCopy_;

 private:
  std::string MappedLongPath() const;
  bool StreamReadHolds(uint32_t got, int64_t left);
  // Whether the file is now shorter than its header said (the shortfall kept).
  bool ShorterThanHeader();

  int64_t streamDelivered_ = 0;  // of currentStream, from the stream file
  uint64_t shortfall_ = 0;
};

// Logs message 4791 for a short name that could not be set: for
// ERROR_SHORT_NAMES_NOT_ENABLED_ON_VOLUME once per volume root and process
// (severity 2), for other errors each time (severity 1). Thread-safe.
void LogShortNameFailure(const std::string& path, int error);

// Tests only: the next open that wants security decides again whether it
// may be asked for (the decision is otherwise made once per process).
void ForgetSecurityAccessDecision();

// 32 KiB to 16 MiB, in steps of 32 KiB; values compare unsigned.
uint32_t clampReaderCacheSize(int64_t value);
// The process-wide cache size: 1 MiB, or the agent key's number
// "FileReadBufferSizeBytes", or the task data's Backup.ReadBufferSize,
// clamped; computed once (message 10322 tells it).
uint32_t SequentialReaderCacheSize();

class DiskFileCacheRead : public DiskFile {
 public:
  static constexpr uint32_t kCacheThreshold = 32768;

  DiskFileCacheRead(const std::string& path, uint32_t options, uint32_t attributes,
                    const std::string& catalogueName = {}, const std::string& pathMapping = {},
                    uint32_t reparseTag = 0);
  ~DiskFileCacheRead() override;

  bool ReadFile(const std::string& streamName, void* buffer, uint32_t toRead, uint32_t* read,
                platform::OVERLAPPED* overlapped, bool* moreData, int sidfCode,
                int streamIndex) override;
  bool cacheReady() const { return cacheReady_; }
  // How many reads went to the file, for the tests of the cache's use.
  uint64_t underlyingReads() const { return underlyingReads_; }

 private:
  IoBuffer* cache_ = nullptr;
  int cachedSidf_ = -1;
  int cachedIndex_ = -1;
  bool cacheReady_ = false;
  bool moreData_ = true;
  uint64_t underlyingReads_ = 0;
};
