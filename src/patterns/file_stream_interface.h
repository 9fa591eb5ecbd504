#pragma once
// Files as streams: open modes, open flags, and the file-only operations.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "patterns/stream_interface.h"
#include "patterns/stream_metadata_interface.h"

namespace patterns {

enum FileOpenMode : std::int32_t {
  CreateAlways = 0,  // create, or truncate an existing file
  CreateNew = 1,     // create; fails when the file exists
  OpenAlways = 2,    // open, or create when missing
  OpenExisting = 3,  // open; fails when the file is missing
};

// Open flags (a bit set).
inline constexpr std::int32_t FileOpenWrite = 1;         // read and write, else read only
inline constexpr std::int32_t FileOpenShareWrite = 2;    // others may write while open
inline constexpr std::int32_t FileOpenHidden = 4;        // hidden file
inline constexpr std::int32_t FileOpenDeleteAccess = 8;  // needed for delete on close and rename

class FileStreamInterface : public RandomAccessStreamInterface,
                            public BufferedOutStreamInterface,
                            public StreamMetadataInterface {
 public:
  // The file disappears when its last stream is closed.
  virtual void SetDeleteOnClose(bool remove) = 0;
  virtual void SetHidden(bool hidden) = 0;
  // Renames the open file; new_path is a full path.
  virtual void Rename(const std::string& new_path, bool replace_existing) = 0;

 protected:
  ~FileStreamInterface() = default;
};

using FileStreamFactory = std::function<std::shared_ptr<FileStreamInterface>(
    const std::string&, FileOpenMode, std::int32_t)>;

class TransactionalStreamInterface : public OutStreamInterface {
 public:
  virtual void Commit() = 0;
  virtual void Rollback() = 0;

 protected:
  ~TransactionalStreamInterface() = default;
};

}  // namespace patterns
