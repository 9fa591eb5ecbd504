#pragma once
// Shared by the fuzz targets: a scratch folder for readers that take a path,
// and a cursor that splits one input into the pieces a target needs.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

// A folder of this process, removed at exit.
inline const std::string& ScratchFolder() {
  struct Folder {
    std::string path;
    Folder() {
      char pattern[] = "/tmp/ostravel-fuzz-XXXXXX";
      if (mkdtemp(pattern) == nullptr) abort();
      path = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  return folder.path;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the input front to back; past its end every piece is empty or 0.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A piece whose length is the next byte.
  std::string Piece() { return Take(Byte()); }
  // A piece whose length is the next two bytes, little-endian.
  std::string LongPiece() {
    const size_t low = Byte();
    return Take(low | static_cast<size_t>(Byte()) << 8);
  }
  std::string Take(size_t length) {
    if (length > size_ - at_) length = size_ - at_;
    std::string piece(reinterpret_cast<const char*>(data_) + at_, length);
    at_ += length;
    return piece;
  }
  std::string Rest() { return Take(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz
