#pragma once
// Files, directories, services and environment for the older agent code.
// Windows paths of this host reach the file system through the platform's
// drive and share tables (hostPathOf); POSIX paths are taken as they are.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "csl/v_file_name.h"

class VI18NError;
class VProgress;

// File-system codes: 0 unknown or unreadable, 1 FAT family (vfat, msdos,
// exfat) and names without a root, 2 any other file system.
// The last answer is kept for its root (one entry, guarded): successive
// names on one volume make one query.
int getFileSystemType(VFileName name, bool rootWithSeparator);

// Creates the directory and its missing parents: 1 created, 0 present or
// nothing to create (a bare root), -1 failure.
int CreateDir(const std::string& path);

// Gives each trustee full control: a Linux user or group of that name
// ("SYSTEM" is the user root, "Administrators" the group root) gets rwx in the
// access ACL, which keeps only the owner, the trustees and the mask; a default
// ACL is removed. Raises VI18NError UTIL 5331 (unknown trustee), 5333, 5351 or
// 4495.
void setPermissions(const std::string& path, const std::vector<std::string>& trustees);

// True when a UTF-8 path names something; wildcards ("*", "?") in it match
// as usual. VSS 9905 with the path for text that is not UTF-8.
bool fileExistsUtf8(const std::string& path);

// The Windows directory (the "WindowsDirectory" setting; an environment
// variable SystemRoot that differs wins, with UTIL 5304 logged). Computed
// once per process under a lock.
std::string getSystemRoot();
// Forgets the computed Windows directory and the file-system answer (tests).
void resetSystemHelperCaches();

// Expands a leading "%NAME%" from the environment, gives a leading "\" the
// prefix "*:", and with the one flag "/s" makes "." the last element. False
// with the reason in error for an empty text, a flag other than "/s" or a
// second flag, an unclosed reference or an unset variable.
bool expandVariable(std::string& text, std::string& error);

// The share connection of the disk device back end; destroyed while
// connected, it cancels the connection (forced).
struct ShareConnection {
  ~ShareConnection();
  std::string remotePath;
  bool connected = false;
};
// Connects to "\\server\share" (platform/network_connections.h); UTIL 5352
// with the Win32 text (a wrong password is code 86) when refused.
void connectShare(ShareConnection& connection, const std::string& remotePath,
                  const std::string& user, const std::string& domain, const std::string& password);

// startService results.
inline constexpr int kServiceManagerUnavailable = 0;
inline constexpr int kServiceAbsent = 1;
inline constexpr int kServiceUnreadable = 2;
inline constexpr int kServiceIsRunning = 3;
inline constexpr int kServiceNotRunning = 4;
inline constexpr int kServiceIsDisabled = 5;

// The pauses of startService: the settle time after a service runs (2000
// ms) and the polls while it starts. Tests replace the clock and the sleep.
struct ServiceWaitHooks {
  std::function<uint64_t()> now;  // milliseconds
  std::function<void(uint32_t ms)> sleep;
};
void SetServiceWaitHooks(ServiceWaitHooks hooks);  // empty members: the real ones
// The state of a service of the service table and, with startIfNotRunning,
// its start; errors go to the holder only.
int startService(const std::string& name, bool startIfNotRunning, VProgress* progress,
                 VI18NError* errors);

// The version text of an Exchange server through "Ulvast.dll" of the program
// folder; raises VI18NError (UTIL 6544 when the library is absent).
std::string GetExchangeServerVersion(const std::string& server);

// Where outside libraries are opened: by absolute path in the program
// folder only. Returns a dlopen handle or null.
using OutsideLibraryOpener = void* (*)(const std::string& fileName);
void SetOutsideLibraryOpener(OutsideLibraryOpener opener);  // null: the default
