#include "disk/disk_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "csl/facility.h"
#include "csl/file_name_match.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/mount_point.h"
#include "csl/severity.h"
#include "csl/utf8.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "disk/disk_errors.h"
#include "ovccl/path_utils.h"
#include "platform/service_control.h"
#include "platform/system_tables.h"
#include "plugins/host/dfs_root.h"
#include "plugins/host/selection_list.h"
#include "system/helpers/path_map.h"

namespace {

using namespace platform;

constexpr int kEncodingUtf8 = 3;
// nameMatch over the name part only, in at most two elements.
constexpr uint32_t kNameMatchOptions =
    csl::kCompareNoVolume | csl::kCompareNoDirectory | csl::kCompareTwoFileElements;

constexpr const char* kOnlyDevice = "It may not contain only a device.";
constexpr const char* kNoPattern =
    "It must contain a match pattern, not just \"\\\", \"\\\\\", or \"\\.\\\".";
constexpr const char* kDeviceAnchor =
    "It must not contain a device anchor and use a relative starting path.";
constexpr const char* kNoValidPath = "It must contain a valid path.";
constexpr const char* kNoPathNorUnc = "It contains neither a valid path nor a valid UNC path.";

std::atomic<bool> backupModeFlag{false};

// After removing a long-path prefix: a drive ("C:", "C:\") or the root of a
// UNC share ("\\server\share", with or without a final "\").
bool isDeviceOnly(const std::string& path) {
  const std::string text = ovccl::fromLongPath(path);
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0])))
    return text.size() == 2 || (text.size() == 3 && text[2] == '\\');
  if (!text.starts_with("\\\\")) return false;
  const size_t server = text.find('\\', 2);
  if (server == std::string::npos || server == 2 || server + 1 >= text.size()) return false;
  const size_t share = text.find('\\', server + 1);
  return share == std::string::npos || share == text.size() - 1;
}

}  // namespace

void DiskSearchContext::setBackupMode(bool on) { backupModeFlag = on; }
bool DiskSearchContext::backupMode() { return backupModeFlag; }

DiskSearchContext::DiskSearchContext(const char* specification, int encoding, int recurse,
                                     DiskSearchOwner* owner, const std::string& objectName,
                                     const std::string& mappingContext)
    : owner_(owner),
      recurse_(recurse != 0),
      objectName_(objectName),
      mappingContext_(mappingContext),
      encoding_(encoding) {
  init(specification != nullptr ? specification : "");
}

DiskSearchContext::~DiskSearchContext() { reset(); }

void DiskSearchContext::reset() {
  if (findHandle_ != nullptr) FindClose(findHandle_);
  findHandle_ = nullptr;
  for (Level& level : stack_)
    if (level.findHandle != nullptr) FindClose(level.findHandle);
  stack_.clear();
  exhausted_ = false;
}

std::string DiskSearchContext::StripLong(const std::string& path) const {
  return rawPaths_ ? path : ovccl::fromLongPath(path);
}

void DiskSearchContext::init(const std::string& specification) {
  rawPaths_ = owner_ != nullptr && (owner_->searchOptions() & DiskSearchOwner::kRawPaths);
  findHandle_ = nullptr;
  specification_ = specification;
  searchPath_ = rawPaths_ ? specification : ovccl::toLongPath(specification);
  currentPath_.clear();
  recurse_ = searchPath_.find(ovccl::kDotMarker) != std::string::npos;
  if (recurse_) searchPath_ = ovccl::removeDotMarker(searchPath_, false);
  specification_ = parseSpecification(specification_);
  if (!valid_) return;
  // A wildcard in the last directory ("C:\data\*\*.txt") scans its parent
  // recursively.
  if (searchPath_.size() >= 2 && searchPath_.back() == '\\') {
    const size_t previous = searchPath_.find_last_of('\\', searchPath_.size() - 2);
    if (previous != std::string::npos && searchPath_.find('*', previous) < searchPath_.size() - 1) {
      searchPath_.erase(previous + 1);
      recurse_ = true;
    }
  }
  if (pattern_.find_first_of("*?") == std::string::npos) {
    pattern_ = searchPath_ + pattern_;
    searchPath_.clear();
  }
  findData_ = WIN32_FIND_DATAW{};
}

bool DiskSearchContext::Reject(const char* reason) {
  invalidReason_ = reason;
  valid_ = false;
  return false;
}

std::string DiskSearchContext::parseSpecification(const std::string& specification) {
  std::string& p = searchPath_;
  if (isDeviceOnly(p)) {
    Reject(kOnlyDevice);
    return specification;
  }
  const size_t e = p.find_last_of('\\');
  std::string result = specification;
  const size_t colon = p.find(':');
  const size_t longPrefix = p.find(ovccl::kLongPathPrefix);
  // ":" must be followed by one backslash, never by none or two.
  auto badAnchor = [&]() -> const char* {
    if (colon + 1 >= p.size() || p[colon + 1] != '\\') return kDeviceAnchor;
    if (p.compare(colon, 3, ":\\\\") == 0) return kNoValidPath;
    return nullptr;
  };
  if (e != std::string::npos && e == p.size() - 1) {
    if (p == "\\" || p == std::string(ovccl::kLongPathPrefix) + "\\\\") {
      Reject(kNoPattern);
      return specification;
    }
    size_t g;
    if (colon != std::string::npos) {
      if (const char* reason = badAnchor(); reason != nullptr) {
        Reject(reason);
        return specification;
      }
      g = e == 0 ? std::string::npos : p.find_last_of('\\', e - 1);
    } else if (longPrefix != std::string::npos) {
      const size_t v = p.find('\\', longPrefix + 6);
      if (v == e) {
        Reject(kNoPathNorUnc);
        return specification;
      }
      g = e == 0 ? std::string::npos : p.find_last_of('\\', e - 1);
    } else {
      g = e == 0 ? std::string::npos : p.find_last_of('\\', e - 1);
      if (g == std::string::npos) {
        result = result.substr(0, result.size() - 1);
        pattern_ = p.substr(0, e);
        p.clear();
        invalidReason_.clear();
        valid_ = true;
        return result;
      }
    }
    if (g == std::string::npos) {
      Reject(kNoValidPath);
      return specification;
    }
    pattern_ = p.substr(g + 1, e - g - 1);
    p.erase(g + 1);
    if (!result.empty()) result.pop_back();
  } else if (e == std::string::npos) {
    pattern_ = p;
    p.clear();
  } else {
    if (colon == std::string::npos) {
      if (longPrefix != std::string::npos && p.find('\\', longPrefix + 6) == std::string::npos) {
        Reject(kNoPathNorUnc);
        return specification;
      }
    } else if (const char* reason = badAnchor(); reason != nullptr) {
      Reject(reason);
      return specification;
    }
    pattern_ = p.substr(e + 1);
    p.erase(e + 1);
  }
  invalidReason_.clear();
  valid_ = true;
  return result;
}

bool DiskSearchContext::EnteredAlready(dev_t device, ino_t inode) const {
  if (device == device_ && inode == inode_) return true;
  for (const Level& level : stack_)
    if (level.device == device && level.inode == inode) return true;
  return false;
}

bool DiskSearchContext::SearchFileSystem() {
  if (!valid_ || exhausted_) return false;
  for (;;) {
    bool first = false;
    bool found;
    if (findHandle_ == nullptr) {
      first = true;
      if (searchPath_.empty()) {
        searchPath_ = pattern_;
      } else if (!searchPath_.ends_with(pattern_)) {
        if (searchPath_.back() != '\\') searchPath_ += '\\';
        searchPath_ += recurse_ ? ovccl::kAllFilesPattern : pattern_;
      }
      if (encoding_ == kEncodingUtf8 && !csl::isValidUtf8(searchPath_) && !browse)
        I18NMessage::LogMessage(msg::kSearchPathNotConverted, "DISK", csl::kSeverityError,
                                ovccl::fromLongPath(searchPath_));
      findHandle_ = namesOnly ? FindFirstFileNamesW(searchPath_, &findData_)
                              : FindFirstFileW(searchPath_, &findData_);
      if (findHandle_ == INVALID_HANDLE_VALUE) findHandle_ = nullptr;
      found = findHandle_ != nullptr;
      if (found) {
        // The listed folder, for the cycle guard of the directories below it.
        const std::string folder = HostPath(searchPath_.substr(0, searchPath_.rfind('\\') + 1));
        struct stat status;
        if (!folder.empty() && stat(folder.c_str(), &status) == 0) {
          device_ = status.st_dev;
          inode_ = status.st_ino;
        }
      }
    } else {
      found = FindNextFileW(findHandle_, &findData_);
    }
    if (!found) {
      reportFindError(first);
      if (findHandle_ == nullptr && !popCurrentDirectory()) return false;
      continue;
    }

    const std::string& name = findData_.cFileName;
    const size_t slash = searchPath_.find_last_of('\\');
    const std::string directory =
        slash == std::string::npos ? searchPath_ + "\\" : searchPath_.substr(0, slash + 1);
    currentPath_ = searchPath_;
    if (!csl::isValidUtf8(name)) {
      if (!browse)
        I18NMessage::LogMessage(msg::kFoundNameNotConverted, "DISK", csl::kSeverityError,
                                ovccl::fromLongPath(directory));
      continue;
    }
    // A Linux name may hold a backslash; composed into a path it would name
    // another file.
    if (name.find('\\') != std::string::npos) {
      if (!browse)
        I18NMessage::LogMessage(msg::kFoundNameHoldsBackslash, "DISK", csl::kSeverityError, name,
                                ovccl::fromLongPath(directory));
      continue;
    }
    const bool isDirectory = findData_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (isDirectory && (name == "." || name == "..")) continue;
    currentPath_ = directory + name;

    bool descend = recurse_;
    if (findData_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A linked directory is never entered, whatever the reparse rules say.
      if (findData_.dwReserved0 == IO_REPARSE_TAG_SYMLINK || handleReparsePoint() == 2)
        descend = false;
    }
    if (!isDirectory || !descend) {
      VFileName candidate(name);
      if (candidate.Compare(PatternName(), kNameMatchOptions)) return true;
      continue;
    }
    if (objectName_.empty() && owner_ != nullptr &&
        !(owner_->searchOptions() & DiskSearchOwner::kNoDirectoryFiltering) &&
        owner_->selectionList() != nullptr &&
        !owner_->selectionList()->directoryTraverseNeeded(StripLong(currentPath_), mappingContext_))
      continue;
    struct stat status {};
    const std::string hostPath = HostPath(currentPath_);
    if (!hostPath.empty() && stat(hostPath.c_str(), &status) == 0 &&
        EnteredAlready(status.st_dev, status.st_ino)) {
      // The directory holds one it lies in: return it, do not enter it.
      return true;
    }
    stack_.push_back(Level{findHandle_, pattern_, searchPath_, device_, inode_});
    findHandle_ = nullptr;
    std::string mapped;
    if (applyPathMapping(mapped, currentPath_, false, mappingContext_)) currentPath_ = mapped;
    currentPath_ = ovccl::normalizePath(currentPath_, "\\");
    const std::string plain = ovccl::fromLongPath(currentPath_);
    if (csl::MountPoint::instance().isMountPoint(plain) &&
        csl::MountPoint::instance().isMountPointSelected(plain))
      mountPointEntered = true;
    searchPath_ = currentPath_;
    return true;
  }
}

VFileName& DiskSearchContext::PatternName() {
  if (patternName_ == nullptr || patternNameText_ != pattern_) {
    patternName_ = std::make_unique<VFileName>(pattern_);
    patternNameText_ = pattern_;
  }
  return *patternName_;
}

bool DiskSearchContext::popCurrentDirectory() {
  if (stack_.empty()) {
    exhausted_ = true;
    return false;
  }
  const Level level = stack_.back();
  stack_.pop_back();
  findHandle_ = level.findHandle;
  pattern_ = level.pattern;
  searchPath_ = level.searchPath;
  device_ = level.device;
  inode_ = level.inode;
  return true;
}

void DiskSearchContext::reportFindError(bool first) {
  const int code = GetLastError();
  const bool silent = first ? (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                            : code == ERROR_NO_MORE_FILES;
  if (!silent) {
    std::string display = searchPath_;
    if (owner_ != nullptr) display = owner_->mapDisplayPath(display);
    display = ovccl::fromLongPath(display);
    if (first && isOnDfsRootShare(display)) {
      I18NMessage::LogMessage(msg::kDiskListFailedOnDfsRoot, "DISK", csl::kSeverityInformation,
                              display);
    } else {
      I18NMessage::LogMessage(msg::kDiskListFailed, "DISK", csl::kSeverityError, display);
      disk::LogWin32Error("DISK", code);
    }
  }
  if (findHandle_ != nullptr) FindClose(findHandle_);
  findHandle_ = nullptr;
  if (owner_ != nullptr && owner_->networkErrorsAreFatal() && disk::isNetworkFailure(code))
    throw tracedI18NError(__FILE__, "DiskSearchContext::reportFindError", __LINE__,
                          VI18NError(facility::kDisk, msg::kDiskNetworkFailure));
}

bool DiskSearchContext::IsExcluded(const std::string& path) const {
  return owner_ != nullptr && owner_->selectionList() != nullptr &&
         !owner_->selectionList()->IsSelected(path);
}

int DiskSearchContext::handleReparsePoint() {
  if (!backupMode()) return 0;
  if (!(findData_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  const uint32_t tag = findData_.dwReserved0;
  if (tag == IO_REPARSE_TAG_SYMLINK) return 2;
  std::string path = currentPath_;
  std::string mapped;
  if (rawPaths_ && applyPathMapping(mapped, path, false, mappingContext_)) path = mapped;
  path = ovccl::normalizePath(ovccl::fromLongPath(path), "\\");
  const csl::MountPoint& mountPoints = csl::MountPoint::instance();
  if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
    if (mountPoints.isMountPointSelected(path)) return 1;
    if (!mountPoints.isMountPointIncluded(path)) return 2;
    if (isReparsePointLogNeeded() && !mountPoints.isMountPoint(path) && !IsExcluded(path) &&
        !mountPoints.isMountPointIncluded(getReparsePointDestination()))
      I18NMessage::LogMessage(msg::kReparsePointNotEntered, "DISK", csl::kSeverityWarning, path);
    return 2;
  }
  if (!(tag & 0x80000000u)) return 0;
  if (isReparsePointLogNeeded() && !IsExcluded(path))
    I18NMessage::LogMessage(msg::kReparsePointNotEntered, "DISK", csl::kSeverityWarning, path);
  return 2;
}

std::string DiskSearchContext::getReparsePointDestination() const {
  const std::string host = HostPath(currentPath_);
  if (host.empty()) return {};
  char target[4096];
  const ssize_t length = readlink(host.c_str(), target, sizeof target - 1);
  if (length > 0) {
    std::string text(target, static_cast<size_t>(length));
    if (text.starts_with('/')) {
      if (auto windows = ToWindowsPath(text)) text = *windows;
    }
    return ovccl::normalizePath(text, "\\");
  }
  // A mount point's destination is the mounted volume at its own path.
  return ovccl::normalizePath(ovccl::fromLongPath(currentPath_), "\\");
}

std::string DiskSearchContext::fileEntryPath() const { return StripLong(currentPath_); }

bool DiskSearchContext::GetNextFile(std::string& path) {
  if (!SearchFileSystem()) {
    path.clear();
    return false;
  }
  path = fileEntryPath();
  return true;
}

bool DiskSearchContext::GetNextFile(csl::FileEntryInfo& entry, bool /*scanHardlinks*/) {
  for (;;) {
    if (!SearchFileSystem()) return false;
    csl::initFileEntryInfo(entry);
    entry.filled = 1;
    entry.attributes = findData_.dwFileAttributes;
    entry.dataStreamSize = (uint64_t{findData_.nFileSizeHigh} << 32) | findData_.nFileSizeLow;
    VDateTime::FromFileTime(&entry.modifiedTime, &findData_.ftLastWriteTime);
    VDateTime::FromFileTime(&entry.creationTime, &findData_.ftCreationTime);
    VDateTime::FromFileTime(&entry.accessTime, &findData_.ftLastAccessTime);
    entry.totalStreamSize = entry.dataStreamSize;
    entry.creatorNameSpace = csl::kNameSpaceWindows;
    const std::string fullName = fileEntryPath();
    if (fullName.size() < kMaxNameLength || browse) {
      csl::FileEntryName name;
      name.nameSpace = csl::kNameSpaceWindows;
      name.name = fullName;
      entry.names.push_back(std::move(name));
      return true;
    }
    I18NMessage::LogMessage(msg::kFoundNameTooLong, "DISK", csl::kSeverityWarning, fullName,
                            I18NMessage::Parameter(static_cast<unsigned long>(fullName.size())),
                            I18NMessage::Parameter(static_cast<unsigned long>(kMaxNameLength)));
  }
}
