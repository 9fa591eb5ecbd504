#include "disk/encrypted_file.h"

#include <chrono>
#include <cstring>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "disk/disk_errors.h"
#include "ovccl/path_utils.h"
#include "platform/os_error.h"
#include "platform/service_control.h"
#include "platform/win32_file.h"

namespace {

std::mutex apiMutex;
RawEncryptedFileApi processApi;

constexpr std::chrono::milliseconds kStopWait{10000};

[[noreturn]] void Raise(int number, const std::string& path) {
  throw tracedI18NError(__FILE__, "NTFSEncryptedFile", __LINE__,
                        VI18NError(facility::kUtil, number, path));
}

}  // namespace

RawEncryptedFileApi NTFSEncryptedFile::SetRawApi(RawEncryptedFileApi api) {
  std::lock_guard lock(apiMutex);
  std::swap(api, processApi);
  return api;
}

NTFSEncryptedFile::NTFSEncryptedFile(const std::string& path, bool restore) : path_(path) {
  {
    std::lock_guard lock(apiMutex);
    api_ = processApi;
  }
  if (!api_.bound()) Raise(msg::kEncryptedSetupFailed, path);
  if (restore && !platform::DeleteFileW(ovccl::toLongPath(path)) &&
      platform::GetLastError() != platform::ERROR_FILE_NOT_FOUND) {
    VI18NError(
        facility::kUtil, msg::kEncryptedDeleteFailed, path,
        platform::formatOSError(platform::GetLastError(), platform::kWin32MessageModule, false))
        .Log();
  }
}

NTFSEncryptedFile::~NTFSEncryptedFile() {
  if (raw_ != nullptr && worker_.joinable()) {
    std::unique_lock lock(mutex_);
    stop_ = true;
    changed_.notify_all();
    // The worker leaves through the stop event; one that ignores it is left
    // to end on its own, never killed.
    if (changed_.wait_for(lock, kStopWait, [this] { return workerEnded_; })) {
      lock.unlock();
      worker_.join();
    } else {
      lock.unlock();
      I18NMessage::LogMessage(msg::kEncryptedWorkerDetached, "UTIL", csl::kSeverityWarning, path_);
      worker_.detach();
    }
  } else if (worker_.joinable()) {
    worker_.join();
  }
  if (raw_ != nullptr) api_.close(raw_);
}

int NTFSEncryptedFile::openFile(bool forReading) {
  const uint32_t result = api_.open(path_, forReading ? 0 : kCreateForImport, &raw_);
  if (result != 0) {
    VI18NError(facility::kUtil, msg::kEncryptedOpenFailed, ovccl::fromLongPath(path_)).Log();
    throw tracedI18NError(__FILE__, "NTFSEncryptedFile::openFile", __LINE__,
                          disk::Win32SystemError(facility::kUtil, static_cast<int>(result)));
  }
  if (raw_ == nullptr) Raise(msg::kEncryptedOpenNoContext, ovccl::fromLongPath(path_));
  return 1;
}

void NTFSEncryptedFile::MarkSecurityDone() {
  if (stage_ == 2) throw 2;
  stage_ = 1;
}

void NTFSEncryptedFile::StartWorker(bool reading) {
  {
    std::lock_guard lock(mutex_);
    bufferDone_ = false;
    goOn_ = false;
    workerEnded_ = false;
  }
  worker_ = std::thread([this, reading] {
    const uint32_t result =
        reading ? api_.read(&ExportPiece, this, raw_) : api_.write(&ImportPiece, this, raw_);
    std::lock_guard lock(mutex_);
    workerExit_ = result != 0 ? 1 : 0;
    workerEnded_ = true;
    changed_.notify_all();
  });
}

bool NTFSEncryptedFile::WaitForWorker(int& exitCode) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return bufferDone_ || workerEnded_; });
  if (bufferDone_) {
    bufferDone_ = false;
    return true;
  }
  exitCode = workerExit_;
  lock.unlock();
  worker_.join();
  return false;
}

bool NTFSEncryptedFile::NextBuffer() {
  std::unique_lock lock(mutex_);
  bufferDone_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return goOn_ || stop_; });
  if (stop_) return false;
  goOn_ = false;
  return true;
}

void NTFSEncryptedFile::ReadRaw(void* buffer, uint32_t capacity, uint32_t* read, bool* moreData) {
  {
    std::lock_guard lock(mutex_);
    buffer_ = static_cast<uint8_t*>(buffer);
    capacity_ = capacity;
    position_ = 0;
    if (worker_.joinable()) {
      goOn_ = true;
      changed_.notify_all();
    }
  }
  if (!worker_.joinable()) StartWorker(true);
  int exitCode = 0;
  const bool more = WaitForWorker(exitCode);
  if (!more && exitCode != 0) Raise(msg::kEncryptedReadWorkerFailed, path_);
  if (moreData) *moreData = more;
  std::lock_guard lock(mutex_);
  if (read) *read = position_;
}

void NTFSEncryptedFile::WriteRaw(const void* buffer, uint32_t length) {
  {
    std::lock_guard lock(mutex_);
    buffer_ = static_cast<uint8_t*>(const_cast<void*>(buffer));
    capacity_ = buffer == nullptr ? 0 : length;
    position_ = 0;
    if (worker_.joinable()) {
      goOn_ = true;
      changed_.notify_all();
    }
  }
  if (!worker_.joinable()) {
    if (buffer == nullptr) return;  // nothing was ever written
    StartWorker(false);
  }
  int exitCode = 0;
  if (!WaitForWorker(exitCode) && exitCode != 0) Raise(msg::kEncryptedWriteWorkerFailed, path_);
}

uint32_t NTFSEncryptedFile::ExportPiece(const uint8_t* piece, void* context, uint32_t length) {
  auto* self = static_cast<NTFSEncryptedFile*>(context);
  // Buffer by buffer: a piece larger than the caller's buffer waits for as
  // many buffers as it needs, never writing past one.
  while (length > 0) {
    const uint32_t free = self->capacity_ - self->position_;
    if (free == 0) {
      if (!self->NextBuffer()) return kErrorCancelled;
      continue;
    }
    const uint32_t take = length < free ? length : free;
    std::memcpy(self->buffer_ + self->position_, piece, take);
    self->position_ += take;
    piece += take;
    length -= take;
  }
  return 0;
}

uint32_t NTFSEncryptedFile::ImportPiece(uint8_t* destination, void* context, uint32_t* length) {
  auto* self = static_cast<NTFSEncryptedFile*>(context);
  for (;;) {
    const uint32_t left = self->capacity_ - self->position_;
    const uint32_t n = left < *length ? left : *length;
    if (n > 0) {
      std::memcpy(destination, self->buffer_ + self->position_, n);
      self->position_ += n;
      *length = n;
      return 0;
    }
    if (!self->NextBuffer()) return kErrorCancelled;
    if (self->capacity_ == 0) {
      *length = 0;
      return 0;
    }
  }
}
