#pragma once
// A temporary folder of its own for one test, removed with everything in it.

#include <string>

namespace platform::testing {

class TempFolder {
 public:
  // Throws std::runtime_error when no folder can be made.
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of an entry in the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes (replaces) a file with the given bytes.
void Put(const std::string& path, const std::string& bytes);
// A file's bytes; empty when it cannot be read.
std::string Slurp(const std::string& path);

// Why tests of streams kept in xattrs cannot run in the folder (its file
// system keeps no user xattrs, or Debian's attr tools are missing); empty
// when they can.
std::string XattrTestObstacle(const TempFolder& folder);

}  // namespace platform::testing
