#include "patterns/transacted_file_writer.h"

#include <cctype>

#include "csl/message_ids.h"
#include "patterns/plib_error.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"

namespace patterns {

bool IsTransactedTemporaryName(const std::string& name, pid_t* owner) {
  if (platform::IsTemporaryName(name, owner)) return true;
  // ".<uuid>.tmp", the form without a process id that earlier writers left.
  constexpr std::size_t kUuidLength = 36;
  constexpr char kSuffix[] = ".tmp";
  const std::size_t suffix = sizeof kSuffix - 1;
  if (name.size() != 1 + kUuidLength + suffix || name[0] != '.' ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0)
    return false;
  for (std::size_t i = 1; i <= kUuidLength; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? name[i] != '-' : std::isxdigit(static_cast<unsigned char>(name[i])) == 0)
      return false;
  }
  if (owner != nullptr) *owner = 0;
  return true;
}

TransactedFileWriter::TransactedFileWriter(FileStreamFactory factory, std::string target_path)
    : factory_(std::move(factory)), target_path_(std::move(target_path)) {}

TransactedFileWriter::~TransactedFileWriter() {
  try {
    Rollback();
  } catch (...) {
  }
}

void TransactedFileWriter::Write(const void* data, std::uint64_t count) {
  if (bytes_committed_ != 0) {
    // After the first commit the target itself grows.
    if (!stream_) {
      stream_ = factory_(target_path_, OpenExisting, FileOpenWrite);
      stream_->Seek(static_cast<std::int64_t>(bytes_committed_), SeekOrigin::Begin);
    }
    stream_->Write(data, count);
    bytes_written_ += count;
    return;
  }
  if (!pending_) {
    auto writer = std::make_unique<platform::AtomicFileWriter>();
    if (const int code = writer->Open(target_path_); code != 0) {
      ThrowPlibError(msg::kFileOpenModeFailed,
                     {target_path_, static_cast<int>(CreateAlways),
                      static_cast<int>(FileOpenWrite | FileOpenHidden | FileOpenDeleteAccess),
                      platform::formatOSError(code)});
    }
    pending_ = std::move(writer);
  }
  if (const int code = pending_->Write(data, count); code != 0) {
    pending_.reset();
    bytes_written_ = 0;
    ThrowPlibError(msg::kFileWriteFailedReason, {target_path_, platform::formatOSError(code)});
  }
  bytes_written_ += count;
}

void TransactedFileWriter::Commit() {
  if (bytes_committed_ == 0 && bytes_written_ != 0) {
    const int code = pending_->Commit();
    const bool replaced = pending_->Replaced();
    pending_.reset();
    if (!replaced) {
      bytes_written_ = 0;
      ThrowPlibError(msg::kFileRenameFailed, {target_path_, platform::formatOSError(code)});
    }
    bytes_committed_ = bytes_written_;
    if (code != 0) {
      ThrowPlibText("Failed to flush the folder of '" + target_path_ + "'; " +
                    platform::formatOSError(code));
    }
    return;
  }
  if (stream_ && bytes_written_ != bytes_committed_) stream_->Flush();
  bytes_committed_ = bytes_written_;
}

void TransactedFileWriter::Rollback() {
  if (bytes_committed_ == 0) {
    pending_.reset();
    bytes_written_ = 0;
    return;
  }
  if (bytes_written_ > bytes_committed_) {
    stream_->Seek(static_cast<std::int64_t>(bytes_committed_), SeekOrigin::Begin);
    stream_->SetSize(bytes_committed_);
    bytes_written_ = bytes_committed_;
  }
}

}  // namespace patterns
