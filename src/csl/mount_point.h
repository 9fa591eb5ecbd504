#pragma once
// The process-wide table of mount points that a backup meets below its
// selections: for each, whether the selection names it and whether the
// backup includes it. Nothing fills it until the device layer does, so a
// mount point met by a scan is neither selected nor included. Paths compare
// without regard to ASCII case, without a long-path prefix and without a
// trailing backslash. Thread-safe.
#include <map>
#include <mutex>
#include <string>

namespace csl {

class MountPoint {
 public:
  // The table, created on first use; lives until the process ends.
  static MountPoint& instance();

  // Adds the mount point at the path or replaces its flags.
  void setMountPoint(const std::string& path, bool selected, bool included);
  void clear();

  bool isMountPointSelected(const std::string& path) const;
  bool isMountPointIncluded(const std::string& path) const;
  bool isMountPoint(const std::string& path) const;

 private:
  struct Flags {
    bool selected = false;
    bool included = false;
  };
  static std::string Key(const std::string& path);
  const Flags* Find(const std::string& key) const;

  mutable std::mutex mutex_;
  std::map<std::string, Flags> table_;
};

}  // namespace csl
