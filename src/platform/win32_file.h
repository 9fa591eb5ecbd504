#pragma once
// The Win32 file calls over Linux files. Names are UTF-8 Windows paths
// ("C:\dir\file", "\\server\share\file", their "\\?\" long forms) turned
// into paths of this host by the drive and share tables
// (platform/system_tables.h); POSIX paths and relative paths work as they
// are. Failures leave a Win32 error code in GetLastError
// (platform/service_control.h); Win32ErrorFromErrno gives the code of an
// errno value and formatOSError(code, kWin32MessageModule, ...) its text.
//
// What Linux files lack is kept beside them:
// - read-only is the owner's write permission (set: every write bit cleared);
// - hidden, system, archive, offline, compressed, encrypted and the creation
//   time are the extended attribute "user.win.attrib" (layout below); a file
//   system without user xattrs keeps none of them;
// - a symbolic link is a reparse point of tag IO_REPARSE_TAG_SYMLINK, and a
//   directory on another device than its parent (a mount point) one of tag
//   IO_REPARSE_TAG_MOUNT_POINT;
// - there are no short (8.3) names: GetShortPathNameW answers the long path
//   and SetFileShortNameW fails with ERROR_SHORT_NAMES_NOT_ENABLED_ON_VOLUME;
// - the object id (FSCTL_*_OBJECT_ID) is the xattr "user.win.objectid"
//   (platform/backup_stream.h), at most kObjectIdSize bytes; compression
//   (FSCTL_SET_COMPRESSION) is the compressed bit of "user.win.attrib"; a
//   file is sparse wherever it has holes, so FSCTL_SET_SPARSE changes
//   nothing.
//
// "user.win.attrib", 12 bytes, little-endian:
//   0  u32  attribute bits, of kStoredAttributes only
//   4  u64  creation time (FILETIME); 0 when none was set: the creation
//           time is then the birth time, else the last-write time
//
// Share modes are checked between the handles of this process and, across
// processes, with flock locks: an open that denies write sharing holds a
// shared lock, one that denies read (or all) sharing an exclusive lock,
// the locks that csl::openFileUtf8 takes for its sharing values; an open for
// writing fails while another process holds such a lock. An open that denies
// write sharing also fails while another process has the file open, found by
// a write lease that cannot be taken (F_SETLEASE; only where leases work).
// A refused open gives ERROR_SHARING_VIOLATION (32).
//
// Byte-range locks are OFD locks (fcntl F_OFD_SETLK), so they conflict with
// every POSIX record lock of other processes. Thread-safe.
#include <cstdint>
#include <string>

#include "csl/v_date_time.h"  // FILETIME

namespace platform {

using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});

// Access rights.
inline constexpr uint32_t FILE_READ_DATA = 0x0001;
inline constexpr uint32_t FILE_WRITE_DATA = 0x0002;
inline constexpr uint32_t FILE_APPEND_DATA = 0x0004;
inline constexpr uint32_t FILE_READ_ATTRIBUTES = 0x0080;
inline constexpr uint32_t FILE_WRITE_ATTRIBUTES = 0x0100;
inline constexpr uint32_t DELETE = 0x00010000;
inline constexpr uint32_t READ_CONTROL = 0x00020000;
inline constexpr uint32_t WRITE_DAC = 0x00040000;
inline constexpr uint32_t WRITE_OWNER = 0x00080000;
inline constexpr uint32_t ACCESS_SYSTEM_SECURITY = 0x01000000;
inline constexpr uint32_t GENERIC_ALL = 0x10000000;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr uint32_t GENERIC_READ = 0x80000000;

inline constexpr uint32_t FILE_SHARE_READ = 1;
inline constexpr uint32_t FILE_SHARE_WRITE = 2;
inline constexpr uint32_t FILE_SHARE_DELETE = 4;

inline constexpr uint32_t CREATE_NEW = 1;
inline constexpr uint32_t CREATE_ALWAYS = 2;
inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t OPEN_ALWAYS = 4;
inline constexpr uint32_t TRUNCATE_EXISTING = 5;

inline constexpr uint32_t FILE_FLAG_OPEN_NO_RECALL = 0x00100000;
inline constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
inline constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x0001;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x0002;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x0004;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x0010;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x0020;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x0080;
inline constexpr uint32_t FILE_ATTRIBUTE_SPARSE_FILE = 0x0200;
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x0400;
inline constexpr uint32_t FILE_ATTRIBUTE_COMPRESSED = 0x0800;
inline constexpr uint32_t FILE_ATTRIBUTE_OFFLINE = 0x1000;
inline constexpr uint32_t FILE_ATTRIBUTE_ENCRYPTED = 0x4000;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
// The bits "user.win.attrib" keeps.
inline constexpr uint32_t kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_OFFLINE |
                                              FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED;
inline constexpr const char* kAttributeXattr = "user.win.attrib";

inline constexpr uint32_t IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
inline constexpr uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;

inline constexpr uint32_t FILE_BEGIN = 0;
inline constexpr uint32_t FILE_CURRENT = 1;
inline constexpr uint32_t FILE_END = 2;

inline constexpr uint32_t LOCKFILE_FAIL_IMMEDIATELY = 1;
inline constexpr uint32_t LOCKFILE_EXCLUSIVE_LOCK = 2;

// Win32 error codes the layer answers with.
inline constexpr int ERROR_INVALID_FUNCTION = 1;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_PATH_NOT_FOUND = 3;
inline constexpr int ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_INVALID_HANDLE = 6;
inline constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int ERROR_NO_MORE_FILES = 18;
inline constexpr int ERROR_WRITE_PROTECT = 19;
inline constexpr int ERROR_SHARING_VIOLATION = 32;
inline constexpr int ERROR_LOCK_VIOLATION = 33;
inline constexpr int ERROR_HANDLE_EOF = 38;
inline constexpr int ERROR_NOT_SUPPORTED = 50;
inline constexpr int ERROR_BAD_NETPATH = 53;
inline constexpr int ERROR_UNEXP_NET_ERR = 59;
inline constexpr int ERROR_NETNAME_DELETED = 64;
inline constexpr int ERROR_FILE_EXISTS = 80;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_DISK_FULL = 112;
inline constexpr int ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr int ERROR_MORE_DATA = 234;
inline constexpr int ERROR_SHORT_NAMES_NOT_ENABLED_ON_VOLUME = 305;
inline constexpr int ERROR_INVALID_NAME = 123;
inline constexpr int ERROR_DIR_NOT_EMPTY = 145;
inline constexpr int ERROR_ALREADY_EXISTS = 183;
inline constexpr int ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr int ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr int ERROR_CANT_RESOLVE_FILENAME = 1921;
inline constexpr int ERROR_INVALID_REPARSE_DATA = 4392;

// File-system control codes of DeviceIoControl.
inline constexpr uint32_t FSCTL_SET_COMPRESSION = 0x9C040;
inline constexpr uint32_t FSCTL_SET_OBJECT_ID = 0x90098;
inline constexpr uint32_t FSCTL_GET_OBJECT_ID = 0x9009C;
inline constexpr uint32_t FSCTL_DELETE_OBJECT_ID = 0x900A0;
inline constexpr uint32_t FSCTL_SET_SPARSE = 0x900C4;
inline constexpr uint16_t COMPRESSION_FORMAT_NONE = 0;
inline constexpr uint16_t COMPRESSION_FORMAT_DEFAULT = 1;
inline constexpr uint16_t COMPRESSION_FORMAT_LZNT1 = 2;
inline constexpr uint32_t kObjectIdSize = 64;

struct OVERLAPPED {
  uint32_t Offset = 0;
  uint32_t OffsetHigh = 0;
};

struct BY_HANDLE_FILE_INFORMATION {
  uint32_t dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  uint32_t dwVolumeSerialNumber;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  uint32_t nNumberOfLinks;
  uint32_t nFileIndexHigh;
  uint32_t nFileIndexLow;
};

struct WIN32_FIND_DATAW {
  uint32_t dwFileAttributes = 0;
  FILETIME ftCreationTime{};
  FILETIME ftLastAccessTime{};
  FILETIME ftLastWriteTime{};
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  uint32_t dwReserved0 = 0;  // the reparse tag of a reparse point
  uint32_t dwReserved1 = 0;
  std::string cFileName;           // raw bytes of the name, as the directory holds them
  std::string cAlternateFileName;  // always empty: no short names
};

// The errno value's Win32 code; unlisted values give ERROR_INVALID_FUNCTION.
int Win32ErrorFromErrno(int error);
// The host path of a Windows path; empty (GetLastError 3) for an unknown
// drive or share.
std::string HostPath(const std::string& windowsPath);

HANDLE CreateFileW(const std::string& fileName, uint32_t desiredAccess, uint32_t shareMode,
                   void* securityAttributes, uint32_t creationDisposition,
                   uint32_t flagsAndAttributes, HANDLE templateFile);
bool CloseHandle(HANDLE handle);
bool ReadFile(HANDLE handle, void* buffer, uint32_t toRead, uint32_t* read, OVERLAPPED* overlapped);
bool WriteFile(HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* written,
               OVERLAPPED* overlapped);
bool SetFilePointerEx(HANDLE handle, int64_t distance, int64_t* newPosition, uint32_t method);
bool SetEndOfFile(HANDLE handle);
bool GetFileSizeEx(HANDLE handle, int64_t* size);
bool GetFileInformationByHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION* information);
// Null times are left as they are.
bool SetFileTime(HANDLE handle, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
bool LockFileEx(HANDLE handle, uint32_t flags, uint32_t reserved, uint32_t lengthLow,
                uint32_t lengthHigh, OVERLAPPED* overlapped);
bool UnlockFileEx(HANDLE handle, uint32_t reserved, uint32_t lengthLow, uint32_t lengthHigh,
                  OVERLAPPED* overlapped);

uint32_t GetFileAttributesW(const std::string& fileName);
// FILE_ATTRIBUTE_NORMAL alone clears every attribute.
bool SetFileAttributesW(const std::string& fileName, uint32_t attributes);
bool DeleteFileW(const std::string& fileName);

// The control codes above; any other gives ERROR_INVALID_FUNCTION.
// FSCTL_GET_OBJECT_ID needs kObjectIdSize bytes of output and fails with
// ERROR_FILE_NOT_FOUND when the file has no object id; FSCTL_SET_OBJECT_ID
// fails with ERROR_ALREADY_EXISTS when it has one; FSCTL_SET_COMPRESSION
// takes a u16 COMPRESSION_FORMAT_*.
bool DeviceIoControl(HANDLE handle, uint32_t controlCode, const void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* returned, OVERLAPPED* overlapped);
// The length of the short form put in shortPath (the long path itself here),
// 0 with GetLastError when the file cannot be found.
uint32_t GetShortPathNameW(const std::string& longPath, std::string& shortPath);
// Fails: ERROR_SHORT_NAMES_NOT_ENABLED_ON_VOLUME (ERROR_INVALID_HANDLE for a
// handle that is not a file's).
bool SetFileShortNameW(HANDLE handle, const std::string& shortName);

// Listing: the last component may hold '*' and '?' (case folded, "*.*"
// matches every name, a name without wildcards finds that entry). A
// directory's listing includes "." and "..". Nothing matching gives
// ERROR_FILE_NOT_FOUND; the end of a listing ERROR_NO_MORE_FILES.
HANDLE FindFirstFileW(const std::string& fileName, WIN32_FIND_DATAW* findData);
bool FindNextFileW(HANDLE findHandle, WIN32_FIND_DATAW* findData);
bool FindClose(HANDLE findHandle);
// As FindFirstFileW, for a caller that reads the names only: a regular file
// found in a wildcard listing carries FILE_ATTRIBUTE_NORMAL and no size,
// times or stored attributes, and costs no system call of its own; any other
// entry (directory, link, device) is described in full. FindNextFileW keeps
// to the handle's way.
HANDLE FindFirstFileNamesW(const std::string& fileName, WIN32_FIND_DATAW* findData);

// Windows wildcard match of one name (the rules of FindFirstFileW).
bool MatchesWildcard(const std::string& name, const std::string& pattern);

// The descriptor behind a file handle, -1 for anything else. The handle
// keeps it.
int FileDescriptorOf(HANDLE handle);
// The host path a file handle was opened for; empty for anything else.
std::string HostPathOf(HANDLE handle);

// FILETIME conversions of POSIX times.
FILETIME FileTimeFromTimespec(int64_t seconds, int64_t nanoseconds);
void TimespecFromFileTime(const FILETIME& time, int64_t& seconds, int64_t& nanoseconds);

}  // namespace platform
