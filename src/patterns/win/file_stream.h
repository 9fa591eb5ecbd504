#pragma once
// A file opened by path: one descriptor per stream object. Sharing between
// opens in this process follows the open flags: readers are always allowed,
// writers only when every open shares writing, and nobody may open a file
// that an open with delete access holds (and the reverse).

#include <cstdint>
#include <memory>
#include <string>

#include "patterns/file_stream_interface.h"

namespace patterns::win {

// What Windows reports for a sharing violation.
inline constexpr char kSharingViolation[] =
    "The process cannot access the file because it is being used by another process";

// Checks that a path is valid UTF-8 and gives the path the system receives.
std::string TranslatePath(const std::string& path);

class FileStream : public FileStreamInterface {
 public:
  FileStream(const std::string& path, FileOpenMode mode, std::int32_t flags);
  // OpenExisting that gives an empty pointer when the file or its folder is missing.
  static std::shared_ptr<FileStream> OpenIfExists(const std::string& path, std::int32_t flags);
  // The copy has its own descriptor on the same open file (shared position).
  FileStream(const FileStream& other);
  FileStream& operator=(const FileStream&) = delete;
  virtual ~FileStream();

  std::uint64_t Read(void* buffer, std::uint64_t count) override;
  std::string SourceName() const override;
  void SetSize(std::uint64_t size) override;
  void SetDeleteOnClose(bool remove) override;
  void SetHidden(bool hidden) override;
  void Rename(const std::string& new_path, bool replace_existing) override;
  void Write(const void* data, std::uint64_t count) override;
  std::uint64_t GetSize() override;
  std::uint64_t GetPosition() override;
  void Seek(std::int64_t offset, SeekOrigin origin) override;
  // Flushes to the disk; a failure is an error.
  void Flush() override;
  // The birth time where the file system keeps one, else the last write time.
  std::optional<isotime> GetCreationTime() override;
  isotime GetLastWriteTime() override;
  // Linux cannot change a file's birth time: error 9996 once the value is checked.
  void SetCreationTime(const isotime& time) override;
  void SetLastWriteTime(const isotime& time) override;

  struct OpenFile;

 private:
  struct Missing {};
  FileStream(const std::string& path, FileOpenMode mode, std::int32_t flags, bool missing_ok);

  int fd_;
  std::shared_ptr<OpenFile> file_;
};

std::shared_ptr<FileStreamInterface> CreateFileStream(const std::string& path, FileOpenMode mode,
                                                      std::int32_t flags);

// True while a stream of this process holds the file open.
bool IsFileOpen(const std::string& path);

}  // namespace patterns::win
