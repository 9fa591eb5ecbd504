#pragma once
// The Windows volumes, network shares and services of this host, as three
// process-wide tables. Each is a setting: a multi-string value of the
// platform key in the registry ("Drives", "Shares", "Services"), else its
// default; tests install their own with Set*Table. Every function is
// thread-safe; the tables are copied out, never referenced.
//
// Entry texts of the registry values, fields separated by "|":
//   Drives:   "<letter>:|<folder>|fixed|removable|remote|optical[|<share>]"
//   Shares:   "<server>|<name>|<folder>[|<type>[|<user>[|<password>]]]"
//   Services: "<name>|<display name>|<state>|<start type>"
// A malformed entry is skipped; a value without a valid entry keeps the
// default.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kPlatformRegistryKey = "SOFTWARE\\Orvanta\\Tessaline\\Agent\\Platform";
inline constexpr const char* kDrivesValue = "Drives";
inline constexpr const char* kSharesValue = "Shares";
inline constexpr const char* kServicesValue = "Services";

// Win32 error codes the tables answer with.
inline constexpr uint32_t kWin32Success = 0;
inline constexpr uint32_t kWin32BadNetName = 67;
inline constexpr uint32_t kWin32InvalidPassword = 86;
inline constexpr uint32_t kWin32InvalidName = 123;
inline constexpr uint32_t kWin32ServiceAlreadyRunning = 1056;
inline constexpr uint32_t kWin32ServiceDisabled = 1058;
inline constexpr uint32_t kWin32ServiceDoesNotExist = 1060;
inline constexpr uint32_t kWin32ServiceNotActive = 1062;
inline constexpr uint32_t kWin32DuplicateShare = 2118;   // NERR_DuplicateShare
inline constexpr uint32_t kWin32NetNameNotFound = 2310;  // NERR_NetNameNotFound

// --- drives ---------------------------------------------------------------

enum class DriveKind { Fixed, Removable, Remote, Optical };

struct DriveEntry {
  char letter = 'C';   // upper case
  std::string folder;  // the POSIX folder the drive's root stands for
  DriveKind kind = DriveKind::Fixed;
  std::string share;  // remote drives: "\\server\share"
};

// Default: "C:" is "/", fixed.
std::vector<DriveEntry> DriveTable();
// The letter's entry, found without regard to case.
std::optional<DriveEntry> FindDrive(char letter);
// An empty table returns to the registry setting and the default.
void SetDriveTable(std::vector<DriveEntry> drives);

// --- shares ---------------------------------------------------------------

// Share types as the network API numbers them.
inline constexpr uint32_t kShareTypeDisk = 0;               // STYPE_DISKTREE
inline constexpr uint32_t kShareTypeSpecial = 0x80000000u;  // STYPE_SPECIAL (C$, ADMIN$)

struct ShareEntry {
  std::string server;  // empty or "." for this computer
  std::string name;
  std::string folder;  // the POSIX folder shared
  uint32_t type = kShareTypeDisk;
  std::string user;  // empty: any user may connect
  std::string password;
};

// Default: no share.
std::vector<ShareEntry> ShareTable();
// The share "\\server\name", compared without regard to case; a server that
// names this computer (its host name, "localhost", ".") matches a local share.
std::optional<ShareEntry> FindShare(const std::string& server, const std::string& name);
// Local shares: kWin32DuplicateShare when the name is taken.
uint32_t AddShare(const ShareEntry& share);
// kWin32NetNameNotFound when no local share has the name.
uint32_t DeleteShare(const std::string& name);
// Checks a connection to "\\server\share[\...]": kWin32BadNetName for an
// unknown share, kWin32InvalidPassword when the share names a user and the
// user (the part after the last "\", without regard to case) or the password
// differs.
uint32_t CheckShareConnection(const std::string& remotePath, const std::string& user,
                              const std::string& password);
void SetShareTable(std::vector<ShareEntry> shares);

// --- services -------------------------------------------------------------

// Service states and start types as the service control manager numbers them.
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kServicePaused = 7;
inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceDisabled = 4;

struct ServiceEntry {
  std::string name;
  std::string displayName;
  uint32_t state = kServiceStopped;
  uint32_t startType = kServiceDemandStart;
};

// Default: no service.
std::vector<ServiceEntry> ServiceTable();
// Names compare without regard to case.
std::optional<ServiceEntry> FindService(const std::string& name);
// A stopped service becomes running: kWin32ServiceDoesNotExist,
// kWin32ServiceDisabled, kWin32ServiceAlreadyRunning when it is not stopped.
uint32_t StartTableService(const std::string& name);
// A paused service becomes running: kWin32ServiceNotActive when it is not paused.
uint32_t ContinueTableService(const std::string& name);
void SetServiceTable(std::vector<ServiceEntry> services);

// --- path translation ------------------------------------------------------

// A Windows path of this host as a POSIX path: "X:\..." through the drive
// table, "\\server\share\..." through the share table (callers strip the
// long-path prefixes first); anything else is taken as a POSIX path and
// returned unchanged. An unknown drive or share gives std::nullopt.
std::optional<std::string> ToPosixPath(const std::string& path);

}  // namespace platform
