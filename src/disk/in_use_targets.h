#pragma once
// Restore targets that another program holds open: the back end writes such
// a target's data to a temporary file beside it and records the pair, so
// that the target can be replaced later.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32_file.h"

struct RestoreTargetPair {
  std::string target;
  std::string actual;  // the target itself or its temporary file
  uint64_t value = 0;
};

// The process-wide table of recorded targets. Thread-safe.
class RestoreTargetTable {
 public:
  static RestoreTargetTable& instance();

  bool redirected() const;
  std::string firstTemporaryPath() const;
  // The pair of a target, if recorded.
  bool find(const std::string& target, RestoreTargetPair& pair) const;
  size_t size() const;
  void clear();

  void record(const std::string& target, const std::string& actual, bool remember);

 private:
  mutable std::mutex mutex_;
  bool redirected_ = false;
  std::string firstTemporaryPath_;
  std::map<std::string, RestoreTargetPair> pairs_;  // keys compared byte by byte
};

// Whether a restore cannot write the existing target in place: its
// attributes cannot be read for being denied or shared, or it cannot be
// opened for writing while denying others write sharing. A missing target
// is not in use. The probe opens the existing file and never truncates it.
bool isRestoreTargetInUse(const std::string& path);
// target + "." + local "YYYY-MM-DD-hh-mm-ss" + ".wyvtmp".
std::string restoreTempName(const std::string& target);
// Records (target, actual, 0) unless the target is recorded already.
void recordRestoreTarget(const std::string& target, const std::string& actual, bool remember);
// Records the target, or its temporary file when the target is in use.
void prepareRestoreTarget(const std::string& target);
// 0 when the handle is invalid, a directory, or the whole file can be locked
// and unlocked at once; otherwise the Win32 error (33 when another holds a
// lock on it).
int checkFileUnlocked(platform::HANDLE handle);
