#pragma once
// Free functions of the older agent code that talk to the system: error
// texts, privileges, shared-object security, waits, computer names,
// directory-tree deletion and share removal. Unless told otherwise they
// keep no shared state and any thread may call them.

#include <sys/types.h>

#include <cstdint>
#include <string>

class VI18NError;

// " (OS error (0x<HEX>): text)" or the text alone; see platform::formatOSError.
std::string formatOSError(int code, const std::string& module, bool withCode);
// The first line of the system's text, at most 1023 characters, into the
// caller's buffer of 1024; "Unknown error code %08x (%d)\n" when there is none.
char* systemErrorMessage(int code, char* buffer);
// "<name> (OS error: <text>)".
std::string describeOSError(const std::string& name, int code);

// Enables a privilege (platform/privileges.h): raises VI18NError UTIL 5312
// (unknown name) or 5313 (not held) with the OS error text and its code.
void enablePrivilege(const std::string& name);
// True when "SeSecurityPrivilege" is enabled.
bool hasSecurityPrivilege();

// How to create a kernel object shared with the job engines: never world
// accessible. Owner only (0600); 0660 with the group of the
// "SharedObjectGroup" setting when one is set and exists (job engines under
// another account). The authority and access mask of the Windows form are
// accepted and not needed.
class SharedObjectSecurity {
 public:
  explicit SharedObjectSecurity(uint32_t authority = 0, uint32_t accessMask = 0);

  mode_t mode() const { return mode_; }
  // The group to give the object, or (gid_t)-1 to leave it.
  gid_t group() const { return group_; }
  bool unprotected() const { return false; }
  // Gives an open object (file, shared memory) its mode and group: 0 or errno.
  int Apply(int fd) const;

 private:
  mode_t mode_ = 0600;
  gid_t group_ = static_cast<gid_t>(-1);
};

// Waits for ms milliseconds; an interruption (below) ends every current wait
// early. True, as the timer always exists here.
bool waitWithMessagePump(uint32_t ms);
// Ends the current waits of waitWithMessagePump (the service is stopping).
void interruptMessagePumpWaits();

// COM is a no-op scope here: initialized becomes true, and
// comUninitialize undoes nothing.
void comInitialize(bool& initialized, uint32_t flags);
void comUninitialize();

// Name formats of the computer name.
enum ComputerNameFormat {
  ComputerNameNetBIOS = 0,
  ComputerNameDnsHostname = 1,
  ComputerNameDnsDomain = 2,
  ComputerNameDnsFullyQualified = 3,
  ComputerNamePhysicalNetBIOS = 4,
  ComputerNamePhysicalDnsHostname = 5,
  ComputerNamePhysicalDnsDomain = 6,
  ComputerNamePhysicalDnsFullyQualified = 7,
};
// The host name (NetBIOS and host-name formats: the part before the first
// "."), its canonical name (fully qualified) or that name's domain; with
// uncPrefix after two backslashes. 0, or the errno of the failed lookup.
int getComputerName(std::string& out, int format, bool uncPrefix);

namespace csl {
// The fully qualified name the mail client gives for this computer; empty
// when "UseFqdnForSmtp" of the agent key is 0 or the name is unknown.
std::string GetCurrentComputerSmtpName();
}  // namespace csl

// The POSIX path of a Windows path of this host (long forms accepted):
// drives and shares through the platform's tables, POSIX paths unchanged;
// empty when no drive or share holds it.
std::string hostPathOf(const std::string& path);

// Deletes everything below a directory and, with removeTop (and not nested),
// the directory itself. A symbolic link is removed, never followed, and no
// directory on another file system is entered (its removal then fails).
// The first failure stops the walk with false; an error holder receives UTIL
// 9466 (the path and the cause: the holder's earlier error, or the system
// error of the failure).
bool deleteDirectoryTree(const std::string& path, bool removeTop, VI18NError* errors = nullptr,
                         bool nested = false);

// Removes the first local disk share (type exactly 0) whose path, as a
// Windows path of this host, begins with the prefix without regard to case.
// False only when a matching share could not be removed.
bool removeShareByPath(const std::string& prefix);

// The name of a device stream code; "Unknown stream" for others.
const char* StreamIdToTxt(int code);

// The number before the first "." (the two characters in front of it,
// trimmed); -1 when there is no "." or fewer than two characters before it,
// or they are no number.
int majorVersionFromText(const std::string& text);
