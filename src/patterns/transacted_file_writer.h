#pragma once
// Writes a file so that readers never see it half-written: the bytes go to a
// hidden temporary beside the target, and Commit renames it over the target.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "patterns/file_stream_interface.h"

namespace platform {
class AtomicFileWriter;
}

namespace patterns {

// True for a temporary's name (the atomic writer's, or ".<uuid>.tmp" of
// earlier writers); `owner` gets its process id, 0 for the form without one.
bool IsTransactedTemporaryName(const std::string& name, pid_t* owner = nullptr);

class TransactedFileWriter : public TransactionalStreamInterface {
 public:
  TransactedFileWriter(FileStreamFactory factory, std::string target_path);
  TransactedFileWriter(const TransactedFileWriter&) = delete;
  TransactedFileWriter& operator=(const TransactedFileWriter&) = delete;
  // Rolls back; errors are swallowed.
  virtual ~TransactedFileWriter();

  void Write(const void* data, std::uint64_t count) override;
  // The first commit with data flushes the temporary, renames it over the
  // target and flushes the folder; later commits flush and record the length.
  void Commit() override;
  // Deletes an uncommitted temporary, or cuts the target back to the last
  // committed length.
  void Rollback() override;

 private:
  FileStreamFactory factory_;
  std::string target_path_;
  std::uint64_t bytes_written_ = 0;
  std::uint64_t bytes_committed_ = 0;
  // The temporary until the first commit; the target's stream after it.
  std::unique_ptr<platform::AtomicFileWriter> pending_;
  std::shared_ptr<FileStreamInterface> stream_;
};

}  // namespace patterns
