#include "patterns/transacted_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cctype>
#include <cerrno>

#include "patterns/plib_error.h"
#include "platform/os_error.h"

namespace patterns {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Makes the rename itself durable.
void SyncFolder(const std::string& target) {
  std::string folder = FolderOf(target);
  if (folder.empty()) folder = ".";
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int code = errno;
  if (fd < 0 || fsync(fd) != 0) {
    const int failure = fd < 0 ? code : errno;
    if (fd >= 0) close(fd);
    ThrowPlibText("Failed to flush the folder '" + folder + "'; " +
                  platform::formatOSError(failure));
  }
  close(fd);
}

}  // namespace

std::string TransactedTemporaryName() {
  boost::uuids::random_generator generate;
  return "." + boost::uuids::to_string(generate()) + "." + std::to_string(getpid()) + ".tmp";
}

bool IsTransactedTemporaryName(const std::string& name, pid_t* owner) {
  constexpr std::size_t kUuidLength = 36;
  constexpr char kSuffix[] = ".tmp";
  const std::size_t suffix = sizeof kSuffix - 1;
  if (name.size() < 1 + kUuidLength + suffix || name[0] != '.' ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0)
    return false;
  for (std::size_t i = 1; i <= kUuidLength; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? name[i] != '-' : std::isxdigit(static_cast<unsigned char>(name[i])) == 0)
      return false;
  }
  const std::string digits = name.substr(1 + kUuidLength, name.size() - suffix - 1 - kUuidLength);
  pid_t pid = 0;
  if (!digits.empty()) {
    if (digits[0] != '.' || digits.size() < 2 || digits.size() > 11 ||
        digits.find_first_not_of("0123456789", 1) != std::string::npos)
      return false;
    pid = static_cast<pid_t>(std::stol(digits.substr(1)));
  }
  if (owner != nullptr) *owner = pid;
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
  if (!stream_) {
    // A leading dot keeps the temporary out of listings until it is
    // committed; the process id tells a later sweep whether its writer lives.
    const std::string temp = FolderOf(target_path_) + TransactedTemporaryName();
    stream_ = factory_(temp, CreateAlways, FileOpenWrite | FileOpenHidden | FileOpenDeleteAccess);
  }
  stream_->Write(data, count);
  bytes_written_ += count;
}

void TransactedFileWriter::Commit() {
  if (bytes_committed_ == 0 && bytes_written_ != 0) {
    stream_->Flush();
    stream_->SetHidden(false);
    stream_->Rename(target_path_, true);
    bytes_committed_ = bytes_written_;
    SyncFolder(target_path_);
    return;
  }
  if (stream_ && bytes_written_ != bytes_committed_) stream_->Flush();
  bytes_committed_ = bytes_written_;
}

void TransactedFileWriter::Rollback() {
  if (bytes_committed_ == 0) {
    if (stream_) {
      stream_->SetDeleteOnClose(true);
      stream_.reset();
      bytes_written_ = 0;
    }
    return;
  }
  if (bytes_written_ > bytes_committed_) {
    stream_->Seek(static_cast<std::int64_t>(bytes_committed_), SeekOrigin::Begin);
    stream_->SetSize(bytes_committed_);
    bytes_written_ = bytes_committed_;
  }
}

}  // namespace patterns
