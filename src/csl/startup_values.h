#pragma once

#include <cstdint>
#include <string_view>

// Values the older code relies on from its start, grouped by the code that
// reads them. All are constants: none changes after start.
namespace csl {

// Distinguished-name display form.
inline constexpr std::string_view kCommonNameSeparator = ",CN=";
inline constexpr std::string_view kOrganizationalUnitSeparator = ",OU=";
inline constexpr std::string_view kDomainComponentSeparator = ",DC=";

// Agent configuration and browsing: marker file of a vSphere appliance in
// the agent directory.
inline constexpr std::string_view kVSphereApplianceMarker = "vsphere_appl";

// Job, catalog and record file formats.
inline constexpr std::string_view kEventRecordSeparator = "#!!";
inline constexpr std::string_view kSql2012BrowsePattern = "$SQL2012$:\\.\\*.*";
inline constexpr std::string_view kSql2012Root = "$SQL2012$:\\";
inline constexpr std::string_view kListSeparator = ";";
inline constexpr std::string_view kNameValueSeparator = "=";

// Vault protocol stack and registration: the agent folder values.
inline constexpr std::string_view kClientDataDirName = "ClientDataDir";
inline constexpr std::string_view kClientProgramsDirName = "ClientProgramsDir";

// Legacy agent and automatic upgrade.
inline constexpr std::string_view kRebootRequiredAtom = "AutoUpgradeRebootRequiredAtom";
inline constexpr std::string_view kAutoUpgradeSettings = "AutoUpgrade";
inline constexpr std::string_view kInstallerProgram = "setup.exe";
inline constexpr std::string_view kAutoUpgradeLog = "AutoUpgrade.log";
inline constexpr std::string_view kAgentProgramName = "Pelmar";
inline constexpr std::string_view kSessionManagerKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr std::string_view kPendingFileRenameValue = "PendingFileRenameOperations";
inline constexpr std::string_view kWindowsUpdateRebootKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired";
inline constexpr std::string_view kServicingRebootKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending";

// Plug-in host and selections.
inline constexpr std::string_view kEscapedDash = "^2d";
inline constexpr std::string_view kExchangeObjectKind = "Database";
inline constexpr std::string_view kExchangeMetadataFile = "$EXCHMAPI$:\\metadata.txt";
inline constexpr std::string_view kExchangeObjectGuid = "22ead0a1-1831-4868-965c-2b7b3168fd95";
inline constexpr int kExchangeLibrarySlots = 10;

// Windows system helpers.
inline constexpr std::string_view kSystemStatePrefix = "System State: ";
inline constexpr std::string_view kUnrecognizedOs = "Unrecognized OS ";
inline constexpr std::string_view kBadValueWarningSwitch =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\Agent\\registryBadValueWarning";
inline constexpr std::string_view kClusterPluginKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\ClusterPlugin\\";

// Disk access: the registry value of the sequential read cache.
inline constexpr std::string_view kReadCacheSetting = "FileReadBufferSizeBytes";

// Agent processes: the job types.
struct JobType {
  int32_t code;
  std::string_view name;
  uint8_t flag;
  int32_t processType;
  std::string_view program;
};
inline constexpr JobType kJobTypes[] = {
    {1, "BACKUP", 1, 0, "wyv.exe"},
    {2, "LIST", 0, 255, "wyv.exe"},
    {3, "RESTORE", 1, 1, "wyv.exe"},
    {5, "SYNCH", 1, 3, "wyv.exe"},
    {7, "MIGRATE", 1, 9, "wyv.exe"},
    {8, "ANALYZE", 1, 12, "wyv.exe"},
    {9, "RECOVER", 0, 255, "wyv.exe"},
    {10, "INVENTORY", 0, 255, "wyv.exe"},
    {13, "MOUNT", 1, 21, "wyv.exe"},
    {14, "RESTOREAPP", 1, 22, "wyv.exe"},
    {101, "ENCPASSWORD", 0, 255, "wyv.exe"},
    {102, "SETDIR", 0, 255, "wyv.exe"},
    {201, "$DTACHECK", 0, 255, "wyv.exe"},
    {202, "$SYNCHECK", 0, 255, "wyv.exe"},
    {203, "$CATCHECK", 0, 255, "wyv.exe"},
    {205, "BACKUPFROMSSI", 0, 255, "wyv.exe"},
    {-1, "", 0, 255, ""},
};

// The program and the name of a process type: those of the first row with
// that type; "" when none.
std::string_view jobTypeProgram(int32_t processType);
std::string_view jobTypeName(int32_t processType);

}  // namespace csl
