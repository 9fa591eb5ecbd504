#include "patterns/win/file_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "csl/message_ids.h"
#include "csl/utf8.h"
#include "patterns/plib_error.h"
#include "patterns/transacted_file_writer.h"
#include "patterns/win/file_stream.h"
#include "patterns/win/file_time.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"

namespace patterns::win {
namespace {

// Folders the program creates hold configuration, plans, keys and logs.
constexpr mode_t kFolderMode = 0700;

std::string SystemText(int code) { return platform::formatOSError(code); }

void ValidateResourceName(const std::string& name) {
  // "", "." and ".." would name the folder itself or its parent.
  if (name.empty() || name == "." || name == "..")
    ThrowPlibError(msg::kNameCharacterNotAllowed, {name, std::uint64_t{0}});
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 ||
        std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
      ThrowPlibError(msg::kNameCharacterNotAllowed, {name, static_cast<std::uint64_t>(i)});
  }
}

void ValidateContainerName(const std::string& name) {
  ValidateResourceName(name);
  if (name[0] == '.') ThrowPlibError(msg::kNameBeginsWithDot, {name});
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the root and every missing parent, outermost first.
void CreateRoot(const std::string& root) {
  std::vector<std::string> missing;
  std::size_t a = root.find_last_of('/');
  while (a != std::string::npos) {
    const std::string prefix = root.substr(0, a + 1);
    // Without the final "/", so that a file answers as a file.
    const std::string native = a == 0 ? prefix : TranslatePath(root.substr(0, a));
    struct stat st {};
    if (stat(native.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) ThrowPlibError(msg::kNotAFolder, {prefix});
      break;
    }
    if (errno != ENOENT && errno != ENOTDIR)
      ThrowPlibError(msg::kAttributesUnreadable, {prefix, SystemText(errno)});
    missing.push_back(prefix);
    if (a == 0) break;
    a = root.find_last_of('/', a - 1);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const int code = platform::MakeFolder(*it, kFolderMode); code != 0)
      ThrowPlibError(msg::kFolderCreateFailed, {root, SystemText(code)});
  }
}

ResourceInformation InformationOf(const std::string& name, const struct statx& st) {
  ResourceInformation info;
  info.name = name;
  info.size = st.stx_size;
  // A time that cannot be converted is reported as the all-zero value.
  auto convert = [](const struct statx_timestamp& t) {
    isotime result{};
    if (!IsoTimeFromTimespec(timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)},
                             &result)) {
      result = isotime{};
    }
    return result;
  };
  // Without a birth time the last write time is the best creation time there is.
  info.creation_time = convert((st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_mtime);
  info.last_access_time = convert(st.stx_atime);
  info.last_write_time = convert(st.stx_mtime);
  return info;
}

// One pass over a folder. A clone starts its own search and skips what the
// original had already produced.
class DirectorySearch {
 public:
  explicit DirectorySearch(std::string folder) : folder_(std::move(folder)) {}
  DirectorySearch(const DirectorySearch& other) : folder_(other.folder_) {
    for (std::uint64_t i = 0; i < other.produced_; ++i) {
      std::string name;
      bool folder = false;
      if (!Next(name, folder)) break;
    }
  }
  DirectorySearch& operator=(const DirectorySearch&) = delete;
  ~DirectorySearch() {
    if (dir_ != nullptr) closedir(dir_);
  }

  // False once the folder is exhausted (a missing folder is empty).
  bool Next(std::string& name, bool& is_folder) {
    if (done_) return false;
    if (dir_ == nullptr) {
      dir_ = opendir(folder_.c_str());
      if (dir_ == nullptr) {
        done_ = true;
        if (errno == ENOENT || errno == ENOTDIR) return false;
        ThrowPlibError(msg::kFolderListFailed, {SystemText(errno)});
      }
    }
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir_);
      if (entry == nullptr) {
        const int code = errno;
        closedir(dir_);
        dir_ = nullptr;
        done_ = true;
        if (code != 0) ThrowPlibError(msg::kFolderListFailed, {SystemText(code)});
        return false;
      }
      name = entry->d_name;
      ++produced_;
      if (entry->d_type == DT_DIR) {
        is_folder = true;
      } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        is_folder = IsFolder(folder_ + name);
      } else {
        is_folder = false;
      }
      return true;
    }
  }

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  DIR* dir_ = nullptr;
  bool done_ = false;
  std::uint64_t produced_ = 0;
};

// Names of the files (all == true: dot names too) or of the sub-folders.
class NameEnumerator {
 public:
  NameEnumerator(const std::string& folder, bool folders) : search_(folder), folders_(folders) {}
  bool MoveNext() {
    bool is_folder = false;
    while (search_.Next(current_, is_folder)) {
      if (is_folder != folders_) continue;
      if (folders_ && current_[0] == '.') continue;
      if (!csl::isValidUtf8(current_)) ThrowPlibError(msg::kUnnamedNotUtf8);
      return true;
    }
    return false;
  }
  const std::string& Current() { return current_; }

 private:
  DirectorySearch search_;
  bool folders_;
  std::string current_;
};

class MetadataEnumerator {
 public:
  MetadataEnumerator(const std::string& folder, bool folders)
      : search_(folder), folders_(folders) {}
  bool MoveNext() {
    std::string name;
    bool is_folder = false;
    while (search_.Next(name, is_folder)) {
      if (is_folder != folders_ || name[0] == '.') continue;
      if (!csl::isValidUtf8(name)) ThrowPlibError(msg::kUnnamedNotUtf8);
      struct statx st {};
      const std::string path = search_.Folder() + name;
      if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        if (errno == ENOENT) continue;  // gone since it was listed
        ThrowPlibError(msg::kFolderListFailed, {SystemText(errno)});
      }
      current_ = InformationOf(name, st);
      return true;
    }
    return false;
  }
  const ResourceInformation& Current() { return current_; }

 private:
  DirectorySearch search_;
  bool folders_;
  ResourceInformation current_;
};

// Renames src onto dst; false when dst exists and replacing was not asked.
bool RenameFile(const std::string& src, const std::string& dst, bool overwrite, int* code) {
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), overwrite ? 0 : RENAME_NOREPLACE) ==
      0)
    return true;
  *code = errno;
  return false;
}

}  // namespace

std::string ProgramFolder() {
  std::vector<char> buffer(260);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) ThrowPlibText("Failed to get running module file name; " + SystemText(errno));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(n));
      path.erase(path.find_last_of('/') + 1);
      if (!csl::isValidUtf8(path)) ThrowPlibError(msg::kUnnamedNotUtf8);
      return WithSlash(path);
    }
    buffer.resize(buffer.size() * 3 / 2);
  }
}

namespace {

// Taken when the program loads: a file changed before then was not written
// by this process.
const timespec kFileStorageLoadedAt = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool ChangedBeforeThisProcess(const struct stat& st) {
  return st.st_mtim.tv_sec < kFileStorageLoadedAt.tv_sec ||
         (st.st_mtim.tv_sec == kFileStorageLoadedAt.tv_sec &&
          st.st_mtim.tv_nsec < kFileStorageLoadedAt.tv_nsec);
}

// Temporaries of interrupted writes (a process killed between writing and
// renaming) would pile up forever. Those with a process id go when their
// writer is gone; the older form without one when no one holds it open and
// it predates this process.
void RemoveStaleTemporaries(const std::string& root) {
  platform::SweepFolderOnce(root.substr(0, root.size() - 1));
  DIR* folder = opendir(root.c_str());
  if (folder == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    pid_t owner = 0;
    if (IsTransactedTemporaryName(entry->d_name, &owner) && owner == 0)
      names.emplace_back(entry->d_name);
  }
  closedir(folder);
  for (const std::string& name : names) {
    const std::string path = root + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (IsFileOpen(path) || !ChangedBeforeThisProcess(st)) continue;
    unlink(path.c_str());
  }
}

}  // namespace

FileStorage::FileStorage(const std::string& full_path) : root_(WithSlash(full_path)) {
  CreateRoot(root_);
  RemoveStaleTemporaries(root_);
}

FileStorage::FileStorage(RelativeToProgram, const std::string& relative_path)
    : FileStorage(ProgramFolder() + relative_path) {}

bool FileStorage::DeleteResource(const std::string& name) {
  ValidateResourceName(name);
  const std::string path = TranslatePath(root_ + name);
  if (IsFileOpen(path)) ThrowPlibError(msg::kFileDeleteFailed, {root_ + name, kSharingViolation});
  if (unlink(path.c_str()) == 0) return true;
  const int code = errno;
  // A missing file is no error; a missing root folder is.
  if (code == ENOENT && IsFolder(root_)) return false;
  ThrowPlibError(msg::kFileDeleteFailed, {root_ + name, SystemText(code)});
}

bool FileStorage::DeleteContainer(const std::string& name) {
  ValidateContainerName(name);
  const std::string top = TranslatePath(root_ + name) + "/";
  // A link named as the container is removed itself; what it points to stays.
  struct stat link {};
  if (lstat(top.substr(0, top.size() - 1).c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (unlink(top.substr(0, top.size() - 1).c_str()) != 0)
      ThrowPlibError(msg::kFolderDeleteFailed, {root_ + name, SystemText(errno)});
    return true;
  }
  std::vector<std::unique_ptr<DirectorySearch>> stack;
  stack.push_back(std::make_unique<DirectorySearch>(top));
  while (!stack.empty()) {
    DirectorySearch& search = *stack.back();
    std::string entry;
    bool is_folder = false;
    if (search.Next(entry, is_folder)) {
      if (entry == "." || entry == "..") continue;
      const std::string path = search.Folder() + entry;
      struct stat st {};
      // Links are removed, never followed.
      if (is_folder && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        stack.push_back(std::make_unique<DirectorySearch>(path + "/"));
        continue;
      }
      if (IsFileOpen(path)) ThrowPlibError(msg::kFileDeleteFailed, {path, kSharingViolation});
      if (unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        ThrowPlibError(msg::kFileDeleteFailed, {path, SystemText(errno)});
      continue;
    }
    const std::string folder = search.Folder().substr(0, search.Folder().size() - 1);
    stack.pop_back();
    if (rmdir(folder.c_str()) == 0) continue;
    const int code = errno;
    if (stack.empty() && (code == ENOENT || code == ENOTDIR)) return false;
    if (!stack.empty() && (code == ENOENT || code == ENOTDIR)) continue;
    ThrowPlibError(msg::kFolderDeleteFailed, {folder, SystemText(code)});
  }
  return true;
}

NameEnumeratorPtr FileStorage::EnumerateResources() {
  return std::make_unique<Enumerator<const std::string>::EnumeratorAdapter<NameEnumerator>>(
      TranslatePath(root_), false);
}

NameEnumeratorPtr FileStorage::EnumerateContainers() {
  return std::make_unique<Enumerator<const std::string>::EnumeratorAdapter<NameEnumerator>>(
      TranslatePath(root_), true);
}

std::shared_ptr<StorageInterface> FileStorage::OpenContainer(const std::string& name) {
  std::shared_ptr<AdvancedStorageInterface> container = OpenAdvancedContainer(name);
  return std::shared_ptr<StorageInterface>(container,
                                           static_cast<StorageInterface*>(container.get()));
}

std::shared_ptr<InStreamInterface> FileStorage::OpenResource(const std::string& name) {
  ValidateResourceName(name);
  return FileStream::OpenIfExists(root_ + name, FileOpenShareWrite);
}

std::shared_ptr<OutStreamInterface> FileStorage::CreateResource(const std::string& name) {
  ValidateResourceName(name);
  return std::make_shared<FileStream>(root_ + name, CreateAlways, FileOpenWrite);
}

std::shared_ptr<RandomAccessStreamInterface> FileStorage::OpenResourceReadWrite(
    const std::string& name) {
  ValidateResourceName(name);
  return std::make_shared<FileStream>(root_ + name, OpenAlways, FileOpenWrite);
}

std::shared_ptr<AdvancedStorageInterface> FileStorage::OpenAdvancedContainer(
    const std::string& name) {
  ValidateContainerName(name);
  const std::string path = TranslatePath(root_ + name);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT)
      ThrowPlibError(msg::kAttributesUnreadable, {root_ + name, SystemText(errno)});
    if (const int code = platform::MakeFolder(path, kFolderMode); code != 0)
      ThrowPlibError(msg::kFolderCreateFailed, {root_ + name, SystemText(code)});
  } else if (!S_ISDIR(st.st_mode)) {
    ThrowPlibError(msg::kNotAFolder, {root_ + name});
  }
  auto storage = std::make_shared<FileStorage>(root_ + name);
  return std::shared_ptr<AdvancedStorageInterface>(
      storage, static_cast<AdvancedStorageInterface*>(storage.get()));
}

std::optional<ResourceInformation> FileStorage::QueryResource(const std::string& name) {
  ValidateResourceName(name);
  struct statx st {};
  const std::string path = TranslatePath(root_ + name);
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    if (errno == ENOENT && IsFolder(root_)) return std::nullopt;
    ThrowPlibText("Failed to query attributes of file '" + root_ + name + "'; " +
                  SystemText(errno));
  }
  if (S_ISDIR(st.stx_mode)) return std::nullopt;
  return InformationOf(name, st);
}

ResourceInformationEnumeratorPtr FileStorage::EnumerateResourceInformation() {
  return std::make_unique<
      Enumerator<const ResourceInformation>::EnumeratorAdapter<MetadataEnumerator>>(
      TranslatePath(root_), false);
}

ResourceInformationEnumeratorPtr FileStorage::EnumerateContainerInformation() {
  return std::make_unique<
      Enumerator<const ResourceInformation>::EnumeratorAdapter<MetadataEnumerator>>(
      TranslatePath(root_), true);
}

bool FileStorage::MoveResource(const std::string& name, StorageInterface& target,
                               const std::string& target_name, bool overwrite) {
  ValidateResourceName(name);
  ValidateResourceName(target_name);
  auto* files = dynamic_cast<FileStorage*>(&target);
  if (files == nullptr) {
    if (!CopyResource(static_cast<AdvancedStorageInterface&>(*this), name, target, target_name,
                      overwrite)) {
      return false;
    }
    DeleteResource(name);
    return true;
  }
  const std::string source = TranslatePath(root_ + name);
  const std::string destination = TranslatePath(files->root_ + target_name);
  auto fail = [&](const std::string& text) {
    ThrowPlibError(msg::kMoveFailed, {root_ + name, files->root_ + target_name, text});
  };
  if (IsFileOpen(source) || (overwrite && IsFileOpen(destination))) fail(kSharingViolation);
  int code = 0;
  if (RenameFile(source, destination, overwrite, &code)) {
    platform::SyncFolderOf(destination);
    return true;
  }
  if (code == EEXIST && !overwrite) return false;
  if (code != EXDEV) fail(SystemText(code));
  // Another file system: copy, then delete the source.
  if (!CopyResource(static_cast<AdvancedStorageInterface&>(*this), name,
                    static_cast<AdvancedStorageInterface&>(*files), target_name, overwrite)) {
    return false;
  }
  DeleteResource(name);
  return true;
}

std::shared_ptr<TransactionalStreamInterface> FileStorage::CreateTransactedResource(
    const std::string& name) {
  ValidateResourceName(name);
  return std::make_shared<TransactedFileWriter>(CreateFileStream, root_ + name);
}

std::string FileStorage::GetPath(const std::string& name) {
  ValidateResourceName(name);
  return root_ + name;
}

}  // namespace patterns::win
