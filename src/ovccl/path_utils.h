#pragma once

#include <string>

namespace ovccl {

// Fixed texts of Windows path forms. The functions below work on Windows
// path texts that files and peers carry; their default separator is "\".
inline constexpr const char* kLongPathPrefix = "\\\\?\\";
inline constexpr const char* kLongUncPrefix = "\\\\?\\UNC\\";
inline constexpr const char* kUncPrefix = "\\\\";
inline constexpr const char* kDriveSeparator = ":";
inline constexpr const char* kPathSeparator = "\\";
inline constexpr const char* kDotMarker = "\\.\\";
inline constexpr const char* kSlashDotMarker = "/./";
inline constexpr const char* kSlashSeparator = "/";
inline constexpr const char* kAllFilesPattern = "*.*";
inline constexpr const char* kWildcardCharacters = "*?";
inline constexpr const char* kGlobalRootDevicePrefix = "\\\\?\\GLOBALROOT\\Device\\";
inline constexpr const char* kShadowCopyPrefix =
    "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy";
inline constexpr const wchar_t* kWideDriveSeparator = L":";
inline constexpr const wchar_t* kWideUncPrefix = L"\\\\";
inline constexpr const wchar_t* kWideLongPathPrefix = L"\\\\?\\";
inline constexpr const wchar_t* kWideLongUncPrefix = L"\\\\?\\UNC\\";
// The separator callers pass when they build paths of this host.
inline constexpr const char* kHostPathSeparator = kSlashSeparator;

// "\\?\" before a drive path, "\\?\UNC\" for a UNC path; others unchanged.
std::string toLongPath(const std::string& path);
std::wstring toLongPath(const std::wstring& path);
std::string fromLongPath(const std::string& path);
// Doubled separators collapse; UNC and long-path prefixes are kept. An
// empty separator means "\".
std::string normalizePath(const std::string& path, const std::string& separator);
std::string joinPath(const std::string& first, const std::string& second,
                     const std::string& separator);
std::string addTrailingSeparator(const std::string& path, const std::string& separator);
std::string removeTrailingSeparator(const std::string& path);
// The dot marker separates a base folder from a file pattern: "C:\dir\.\".
std::string appendDotMarker(const std::string& path, bool slashForm);
std::string removeDotMarker(const std::string& path, bool slashForm);
std::string allFilesPattern(const std::string& path);

bool isRootPath(const std::string& path);
bool isUNCShareRoot(const std::string& path);
bool isRelativePath(const std::string& path);
bool isGlobalRootDevicePath(const std::string& path);
bool isShadowCopyPath(const std::string& path);
bool hasWildcards(const std::string& path);

// On the host file system (a UTF-8 path): folders count as existing. An
// empty path is false without a system call.
bool fileExists(const std::string& path);
// Windows attribute bits; of them this host keeps FILE_ATTRIBUTE_READONLY
// (0x1) as the absence of write permission.
bool setFileAttributes(const std::string& path, int attributes);
inline constexpr int kFileAttributeReadOnly = 0x1;

// Whether `name`, a relative path that outside input gives, names a file
// inside `folder` (a host path). The name is split at "\" and "/"; every
// component must be non-empty, not "." or "..", and free of ":" and control
// characters; and the joined path, with links resolved, must lie below the
// folder (a dangling or looping link is refused). Nothing is opened.
bool isNameInsideFolder(const std::string& folder, const std::string& name);

}  // namespace ovccl
