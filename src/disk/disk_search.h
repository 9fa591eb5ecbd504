#pragma once
// DiskSearchContext: the directory walker. It lists the entries that match
// one specification, a Windows path whose last component is the match
// pattern ("C:\data\*.doc", "\\server\share\dir\*", "logs\*.XLOG"); the
// marker "\.\" makes it recurse below the point where it stands, and a
// directory is returned before its content. A bad specification never
// throws: the context keeps the reason and finds nothing.
//
// It never descends into a symbolically linked directory (the link itself is
// an entry like any other), and it does not enter a directory that is
// already one of the directories it is inside (by device and inode), so a
// mount point or bind mount of an ancestor ends.
//
// One thread at a time; no locks.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "csl/disk_records.h"
#include "platform/win32_file.h"

class VFileName;
class VSelectionList;

// What a scan reads of its owner, the device context of the disk back end
// (which implements it). The scan never changes the owner.
class DiskSearchOwner {
 public:
  static constexpr uint32_t kNoDirectoryFiltering = 0x2;
  static constexpr uint32_t kRawPaths = 0x4;

  virtual ~DiskSearchOwner() = default;
  // May be null.
  virtual const VSelectionList* selectionList() const = 0;
  virtual uint32_t searchOptions() const = 0;
  virtual bool networkErrorsAreFatal() const = 0;
  // A path as the job's messages show it.
  virtual std::string mapDisplayPath(const std::string& path) const = 0;
};

class DiskSearchContext {
 public:
  static constexpr size_t kMaxNameLength = 262144;

  DiskSearchContext(const char* specification, int encoding, int recurse,
                    DiskSearchOwner* owner = nullptr, const std::string& objectName = {},
                    const std::string& mappingContext = {});
  ~DiskSearchContext();
  DiskSearchContext(const DiskSearchContext&) = delete;
  DiskSearchContext& operator=(const DiskSearchContext&) = delete;

  bool isValid() const { return valid_; }
  const std::string& invalidReason() const { return invalidReason_; }
  const std::string& specification() const { return specification_; }

  // The next match as a descriptor; false when the scan is exhausted.
  // scanHardlinks does not change the result.
  bool GetNextFile(csl::FileEntryInfo& entry, bool scanHardlinks = false);
  // The next match as a path; on false the text is cleared.
  bool GetNextFile(std::string& path);
  // The current path, without a long-path prefix unless raw paths are on.
  std::string fileEntryPath() const;
  // The attributes of the current entry.
  uint32_t currentAttributes() const { return findData_.dwFileAttributes; }

  bool SearchFileSystem();
  // Resumes the parent level; false (and exhausted) when there is none.
  bool popCurrentDirectory();
  void reset();

  // 0 ordinary entry, 1 descend (a selected mount point), 2 do not descend.
  int handleReparsePoint();
  bool isReparsePointLogNeeded() const { return objectName_.empty(); }
  std::string getReparsePointDestination() const;

  // Process-wide; off unless a caller turns it on. The reparse-point rules
  // apply only while it is on.
  static void setBackupMode(bool on);
  static bool backupMode();

  // Public state: the device back end reads and clears the first, the file
  // browser sets the second right after construction.
  bool mountPointEntered = false;
  bool browse = false;
  // Set before the first search by a caller that reads paths only: a
  // regular file is then found without reading its status or attributes
  // (GetNextFile(FileEntryInfo&) and currentAttributes() see none).
  bool namesOnly = false;

 private:
  struct Level {
    platform::HANDLE findHandle;
    std::string pattern;
    std::string searchPath;
    dev_t device;
    ino_t inode;
  };

  void init(const std::string& specification);
  std::string parseSpecification(const std::string& specification);
  bool Reject(const char* reason);
  void reportFindError(bool first);
  std::string StripLong(const std::string& path) const;
  bool IsExcluded(const std::string& path) const;
  bool EnteredAlready(dev_t device, ino_t inode) const;
  // pattern_ as a file name, parsed once per pattern rather than per entry.
  VFileName& PatternName();

  DiskSearchOwner* owner_;
  std::vector<Level> stack_;
  bool recurse_ = false;
  bool exhausted_ = false;
  std::string specification_;
  std::string pattern_;
  std::unique_ptr<VFileName> patternName_;
  std::string patternNameText_;
  std::string searchPath_;
  std::string currentPath_;
  std::string objectName_;
  std::string mappingContext_;
  bool rawPaths_ = false;
  platform::WIN32_FIND_DATAW findData_;
  platform::HANDLE findHandle_ = nullptr;
  int encoding_;
  bool valid_ = false;
  std::string invalidReason_;
  // The directory being listed, for the cycle guard of the next descent.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};
