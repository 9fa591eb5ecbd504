#include "csl/mount_point.h"

#include "platform/ascii_case.h"

namespace csl {

MountPoint& MountPoint::instance() {
  static MountPoint table;
  return table;
}

std::string MountPoint::Key(const std::string& path) {
  std::string key = path;
  if (platform::StartsWithIgnoringCase(key, "\\\\?\\UNC\\"))
    key = "\\\\" + key.substr(8);
  else if (key.starts_with("\\\\?\\"))
    key = key.substr(4);
  // "C:\" and "C:" name the same root.
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  return platform::LowerAscii(key);
}

const MountPoint::Flags* MountPoint::Find(const std::string& key) const {
  auto found = table_.find(key);
  return found == table_.end() ? nullptr : &found->second;
}

void MountPoint::setMountPoint(const std::string& path, bool selected, bool included) {
  std::lock_guard lock(mutex_);
  table_[Key(path)] = Flags{selected, included};
}

void MountPoint::clear() {
  std::lock_guard lock(mutex_);
  table_.clear();
}

bool MountPoint::isMountPointSelected(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const Flags* flags = Find(Key(path));
  return flags != nullptr && flags->selected;
}

bool MountPoint::isMountPointIncluded(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const Flags* flags = Find(Key(path));
  return flags != nullptr && flags->included;
}

bool MountPoint::isMountPoint(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return Find(Key(path)) != nullptr;
}

}  // namespace csl
