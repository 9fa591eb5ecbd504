#include "disk/in_use_targets.h"

#include "ovccl/path_utils.h"
#include "platform/ascii_case.h"
#include "platform/service_control.h"
#include "system/helpers/small_helpers.h"

using namespace platform;

RestoreTargetTable& RestoreTargetTable::instance() {
  static RestoreTargetTable table;
  return table;
}

bool RestoreTargetTable::redirected() const {
  std::lock_guard lock(mutex_);
  return redirected_;
}

std::string RestoreTargetTable::firstTemporaryPath() const {
  std::lock_guard lock(mutex_);
  return firstTemporaryPath_;
}

bool RestoreTargetTable::find(const std::string& target, RestoreTargetPair& pair) const {
  std::lock_guard lock(mutex_);
  const auto found = pairs_.find(target);
  if (found == pairs_.end()) return false;
  pair = found->second;
  return true;
}

size_t RestoreTargetTable::size() const {
  std::lock_guard lock(mutex_);
  return pairs_.size();
}

void RestoreTargetTable::clear() {
  std::lock_guard lock(mutex_);
  redirected_ = false;
  firstTemporaryPath_.clear();
  pairs_.clear();
}

void RestoreTargetTable::record(const std::string& target, const std::string& actual,
                                bool remember) {
  std::lock_guard lock(mutex_);
  if (remember && firstTemporaryPath_.empty()) firstTemporaryPath_ = actual;
  if (!EqualsIgnoringCase(target, actual)) redirected_ = true;
  pairs_.emplace(target, RestoreTargetPair{target, actual, 0});
}

bool isRestoreTargetInUse(const std::string& path) {
  const std::string name = ovccl::toLongPath(path);
  const uint32_t attributes = GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
  }
  SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
  HANDLE handle =
      CreateFileW(name, GENERIC_WRITE | WRITE_DAC | WRITE_OWNER | DELETE | ACCESS_SYSTEM_SECURITY,
                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool inUse = handle == INVALID_HANDLE_VALUE;
  if (!inUse) CloseHandle(handle);
  SetFileAttributesW(name, attributes);
  return inUse;
}

std::string restoreTempName(const std::string& target) {
  return target + "." + localTimestampText() + "." + "wyvtmp";
}

void recordRestoreTarget(const std::string& target, const std::string& actual, bool remember) {
  RestoreTargetTable::instance().record(target, actual, remember);
}

void prepareRestoreTarget(const std::string& target) {
  recordRestoreTarget(target, isRestoreTargetInUse(target) ? restoreTempName(target) : target,
                      false);
}

int checkFileUnlocked(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return GetLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  OVERLAPPED start;
  if (!LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, info.nFileSizeLow, info.nFileSizeHigh,
                  &start))
    return GetLastError();
  if (!UnlockFileEx(handle, 0, info.nFileSizeLow, info.nFileSizeHigh, &start))
    return GetLastError();
  return 0;
}
