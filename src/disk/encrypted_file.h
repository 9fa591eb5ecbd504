#pragma once
// NTFSEncryptedFile: the raw export and import of an encrypted file, whose
// raw calls push pieces through a callback until the file ends, turned into
// reads and writes on request. A worker thread runs the raw call; the
// caller's thread and the worker hand the caller's buffer back and forth
// through three events (buffer-done, go-on, stop), so only one of them
// touches it at a time.
//
// The raw functions come from advapi32; this platform has none, so an
// encrypted file cannot be opened (VI18NError "UTIL" 5264) unless a test
// installs raw functions of its own.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The raw encrypted-file functions, as advapi32 has them.
struct RawEncryptedFileApi {
  // Export callback: (piece, context, length) -> 0 to go on.
  using ExportCallback = uint32_t (*)(const uint8_t* piece, void* context, uint32_t length);
  // Import callback: (destination, context, in/out length) -> 0 to go on; a
  // length of 0 ends the import.
  using ImportCallback = uint32_t (*)(uint8_t* destination, void* context, uint32_t* length);

  std::function<uint32_t(const std::string& path, uint32_t flags, void** raw)> open;
  std::function<uint32_t(ExportCallback, void* context, void* raw)> read;
  std::function<uint32_t(ImportCallback, void* context, void* raw)> write;
  std::function<void(void* raw)> close;
  bool bound() const { return open && read && write && close; }
};

class NTFSEncryptedFile {
 public:
  static constexpr uint32_t kCreateForImport = 1;
  static constexpr uint32_t kErrorCancelled = 1223;

  // Raises VI18NError "UTIL" 5264 when the raw functions are not bound. A
  // restore deletes an existing file first (a failure logs 5263).
  NTFSEncryptedFile(const std::string& path, bool restore);
  ~NTFSEncryptedFile();
  NTFSEncryptedFile(const NTFSEncryptedFile&) = delete;
  NTFSEncryptedFile& operator=(const NTFSEncryptedFile&) = delete;

  // Raises on failure (4608 logged and a system error, or 4609).
  int openFile(bool forReading);
  // The next bytes of the export; moreData false once it has ended.
  // Raises 5266/5267.
  void ReadRaw(void* buffer, uint32_t capacity, uint32_t* read, bool* moreData);
  // Hands a buffer to the import; no buffer and length 0 ends it.
  // Raises 5268/5269.
  void WriteRaw(const void* buffer, uint32_t length);
  void MarkSecurityDone();
  void MarkDataStage() { stage_ = 2; }

  // The raw functions of the process (unbound by default); a test installs
  // its own and puts the previous back.
  static RawEncryptedFileApi SetRawApi(RawEncryptedFileApi api);

 private:
  static uint32_t ExportPiece(const uint8_t* piece, void* context, uint32_t length);
  static uint32_t ImportPiece(uint8_t* destination, void* context, uint32_t* length);
  // Waits until the worker finished a buffer (true) or ended (false, its
  // exit code in exitCode).
  bool WaitForWorker(int& exitCode);
  // Worker side: hands the buffer back and waits for the next one; false
  // when stopped.
  bool NextBuffer();
  void StartWorker(bool reading);

  RawEncryptedFileApi api_;
  std::string path_;
  void* raw_ = nullptr;
  int stage_ = 0;

  // Guarded by mutex_: the three events and the exchange's fields.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool bufferDone_ = false;
  bool goOn_ = true;
  bool stop_ = false;
  bool workerEnded_ = false;
  int workerExit_ = 0;
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t position_ = 0;
  std::thread worker_;
};
