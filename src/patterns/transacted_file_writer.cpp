#include "patterns/transacted_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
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
    // A leading dot keeps the temporary out of listings until it is committed.
    boost::uuids::random_generator generate;
    const std::string temp =
        FolderOf(target_path_) + "." + boost::uuids::to_string(generate()) + ".tmp";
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
