#pragma once
// The records of the vault's registration procedures and their XDR codecs.
//
// Wire form (the vault's XDR: big-endian, nothing padded):
//   int32 / uint32  4 bytes
//   string          uint32 n, n bytes (xdr_std_string: n <= rpc_maxmsgsize,
//                   the text ends at its first zero byte)
//   checked string  the same; n checked against the bytes left
//   byte            1 raw byte
//   bytes           uint32 n, n bytes (n <= rpc_maxmsgsize)
//   RegComputerInfo string compId, int32 customerLocationId, strings
//                   hostNameAlias, hostName, domain, networkAddress, osType,
//                   osVersion, agentVersion (empty: 36 bytes)
//   RegTaskInfo     strings taskId, vaultId, computerId, taskName
//   page replies    uint32 count, count entries, then (listings) int32 more,
//                   int32 result
//
// Argument routines only encode and reply routines only decode; each stops
// at the first field that fails. Records inside arguments are referred to,
// and replies with a caller-side home (computer record, page, feature map,
// alternate vault set, download buffer) decode straight into it. A page
// reply whose count exceeds the page fails before it writes anything; so
// does a download reply longer than the caller's buffer.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vault/xdr_stream.h"

// Registration procedures of the storage-server program.
inline constexpr uint32_t kProcRegisterComputer = 42001;
inline constexpr uint32_t kProcUpdateComputerRegistration = 42002;
inline constexpr uint32_t kProcValidateComputer = 42003;
inline constexpr uint32_t kProcGetComputerByName = 42004;
inline constexpr uint32_t kProcGetComputerList = 42005;
inline constexpr uint32_t kProcCreateTask = 42006;
inline constexpr uint32_t kProcUpdateTask = 42007;
inline constexpr uint32_t kProcDeleteTask = 42008;
inline constexpr uint32_t kProcValidateTask = 42009;
inline constexpr uint32_t kProcGetTaskBoundAddress = 42010;
inline constexpr uint32_t kProcGetFallbackIPList = 42011;
inline constexpr uint32_t kProcGetTaskList = 420010;
inline constexpr uint32_t kProcUploadConfigFile = 420011;
inline constexpr uint32_t kProcDownloadConfigFile = 420012;
inline constexpr uint32_t kProcGetUploadFileList = 420013;
inline constexpr uint32_t kProcGetGlobalId = 420014;
inline constexpr uint32_t kProcSetAgentType = 420015;
inline constexpr uint32_t kProcSetBypassSatellite = 420016;
inline constexpr uint32_t kProcGetSupportedFeatures = 55002;
inline constexpr uint32_t kProcGetAlternatrIvavuList = 3000;
inline constexpr uint32_t kProcGetLVRBackupStatus = 3001;
inline constexpr uint32_t kProcGetLVRTaskBackupStatus = 3003;

struct RegComputerInfo {
  std::string m_compIdString;
  int32_t m_customerLocationId = 0;
  std::string m_hostNameAlias;
  std::string m_hostName;
  std::string m_domain;
  std::string m_networkAddress;
  std::string m_osType;
  std::string m_osVersion;
  std::string m_agentVersion;
};

struct RegTaskInfo {
  std::string m_taskIdString;  // empty when the task is created
  std::string m_vaultIdString;
  std::string m_computerIdString;
  std::string m_taskName;
};

// Names the management side uses for the same records.
using VaultComputerRecord = RegComputerInfo;
using VaultTaskInfo = RegTaskInfo;

// Entries of every reply page.
inline constexpr uint32_t kRegPageSize = 5;

struct RegComputerPage {
  uint32_t count = 0;
  RegComputerInfo entries[kRegPageSize];
};

struct RegTaskPage {
  uint32_t count = 0;
  RegTaskInfo entries[kRegPageSize];
};

// Which configuration file the vault asks for.
inline constexpr int32_t kUploadTaskFile = 1;      // the task's ".wyvc" file
inline constexpr int32_t kUploadScheduleFile = 2;  // "Schedule.cfg"
inline constexpr int32_t kUploadGlobalFile = 3;    // "Global.wyvc"
inline constexpr int32_t kUploadPelmarConfig = 5;  // "pelmar.cfg"

struct UploadFileEntry {
  int32_t kind = 0;
  std::string name;
};

struct UploadFilePage {
  uint32_t count = 0;
  UploadFileEntry entries[kRegPageSize];
};

// Alternate vaults: (address, port), ordered byte-wise by address, then by
// port; an equal pair is stored once.
using AltVaultSet = std::set<std::pair<std::string, uint16_t>>;

// Feature name to value text.
using FeatureMap = std::map<std::string, std::string>;

// Bits of the `more` word of an upload or download chunk.
inline constexpr int32_t kConfigChunkFirst = 1;
inline constexpr int32_t kConfigChunkHasData = 2;

bool xdr_RegComputerInfo(XdrStream* xdrs, RegComputerInfo* value);
bool xdr_RegTaskInfo(XdrStream* xdrs, RegTaskInfo* value);

// ---- arguments (encode only; referred records must be non-null) ----

// 42001, 42003
struct RegComputerArgs {
  std::string vaultIDString;
  const RegComputerInfo* computer = nullptr;
};
// 42002
struct RegUpdateComputerArgs {
  std::string vaultIDString;
  const RegComputerInfo* oldComputer = nullptr;
  const RegComputerInfo* newComputer = nullptr;
};
// 42004
struct RegComputerByNameArgs {
  std::string vaultIDString;
  std::string compName;
};
// 42005
struct RegComputerListArgs {
  int32_t newSearch = 0;
  std::string vaultIDString;
};
// 42006, 42009
struct RegTaskArgs {
  std::string vaultIDString;
  std::string computerIDString;
  const RegTaskInfo* task = nullptr;
};
// 42007
struct RegUpdateTaskArgs {
  std::string vaultIDString;
  std::string computerIDString;
  const RegTaskInfo* firstTask = nullptr;
  const RegTaskInfo* secondTask = nullptr;
};
// 42008
struct RegDeleteTaskArgs {
  std::string vaultIDString;
  std::string computerIDString;
  std::string taskIDString;
};
// 42010
struct RegTaskBoundAddressArgs {
  std::string computerIdString;
  std::string taskIdString;
};
// 420010
struct RegTaskListArgs {
  int32_t newSearch = 0;
  std::string vaultIDString;
  std::string computerIDString;
};
// 420011: `more` goes before the data.
struct RegUploadConfigArgs {
  std::string vaultIDString;
  std::string computerIDString;
  std::string taskIDString;
  std::string filename;
  int32_t more = 0;
  const unsigned char* data = nullptr;
  uint32_t length = 0;
};
// 420012
struct RegDownloadConfigArgs {
  std::string vaultIDString;
  std::string computerIDString;
  std::string taskIDString;
  std::string filename;
  int32_t lengthWanted = 0;
};
// 420013, 420016, 55002: one int32.
struct RegIntArgs {
  int32_t value = 0;
};
// 420014
struct RegGlobalIdArgs {
  int32_t first = 0;
  int32_t second = 0;
};
// 420015: the agent type goes out as one raw byte.
struct RegAgentTypeArgs {
  std::string vaultIDString;
  std::string computerIDString;
  unsigned char agentType = 0;
};
// 3001
struct RegLVRBackupStatusArgs {
  std::string lvrToken;
};
// 3003: token, vault, task.
struct RegLVRTaskBackupStatusArgs {
  std::string lvrToken;
  std::string vaultId;
  std::string taskGuid;
};

bool xdr_RegComputerArgs(XdrStream* xdrs, RegComputerArgs* args);
bool xdr_RegUpdateComputerArgs(XdrStream* xdrs, RegUpdateComputerArgs* args);
bool xdr_RegComputerByNameArgs(XdrStream* xdrs, RegComputerByNameArgs* args);
bool xdr_RegComputerListArgs(XdrStream* xdrs, RegComputerListArgs* args);
bool xdr_RegTaskArgs(XdrStream* xdrs, RegTaskArgs* args);
bool xdr_RegUpdateTaskArgs(XdrStream* xdrs, RegUpdateTaskArgs* args);
bool xdr_RegDeleteTaskArgs(XdrStream* xdrs, RegDeleteTaskArgs* args);
bool xdr_RegTaskBoundAddressArgs(XdrStream* xdrs, RegTaskBoundAddressArgs* args);
bool xdr_RegTaskListArgs(XdrStream* xdrs, RegTaskListArgs* args);
bool xdr_RegUploadConfigArgs(XdrStream* xdrs, RegUploadConfigArgs* args);
bool xdr_RegDownloadConfigArgs(XdrStream* xdrs, RegDownloadConfigArgs* args);
bool xdr_RegIntArgs(XdrStream* xdrs, RegIntArgs* args);
bool xdr_RegGlobalIdArgs(XdrStream* xdrs, RegGlobalIdArgs* args);
bool xdr_RegAgentTypeArgs(XdrStream* xdrs, RegAgentTypeArgs* args);
bool xdr_RegLVRBackupStatusArgs(XdrStream* xdrs, RegLVRBackupStatusArgs* args);
bool xdr_RegLVRTaskBackupStatusArgs(XdrStream* xdrs, RegLVRTaskBackupStatusArgs* args);
// 42011 and 3000 send nothing.
bool xdr_RegNoArgs(XdrStream* xdrs, void* args);

// ---- replies (decode only; caller-side homes must be non-null) ----

// 42001, 42006: an id, then the result.
struct RegIdReply {
  std::string id;
  int32_t result = 0;
};
// 42002, 42003, 42007, 42008, 42009, 420011, 420015, 420016
struct RegResultReply {
  int32_t result = 0;
};
// 42004
struct RegComputerByNameReply {
  RegComputerInfo* computer = nullptr;
  int32_t result = 0;
};
// 42005
struct RegComputerListReply {
  RegComputerPage* page = nullptr;
  int32_t more = 0;
  int32_t result = 0;
};
// 420010
struct RegTaskListReply {
  RegTaskPage* page = nullptr;
  int32_t more = 0;
  int32_t result = 0;
};
// 42010: no result code.
struct RegAddressReply {
  std::string address;
};
// 42011: no result code.
struct RegAddressListReply {
  std::vector<std::string> addresses;
};
// 420012: at most `capacity` bytes into `buffer`.
struct RegDownloadConfigReply {
  unsigned char* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t length = 0;
  int32_t more = 0;
  int32_t result = 0;
};
// 420013
struct RegUploadFileListReply {
  UploadFilePage* page = nullptr;
  int32_t result = 0;
};
// 420014: the result comes first.
struct RegGlobalIdReply {
  int32_t result = 0;
  std::string text;
};
// 55002
struct RegFeaturesReply {
  FeatureMap* features = nullptr;
  int32_t result = 0;
};
// 3000
struct RegAltVaultReply {
  AltVaultSet* vaults = nullptr;
  int32_t result = 0;
};
// 3001, 3003
struct RegLVRBackupStatusReply {
  std::string lvrToken;
  int32_t backupStatus = 0;
  int32_t result = 0;
};

bool xdr_RegIdReply(XdrStream* xdrs, RegIdReply* reply);
bool xdr_RegResultReply(XdrStream* xdrs, RegResultReply* reply);
bool xdr_RegComputerByNameReply(XdrStream* xdrs, RegComputerByNameReply* reply);
bool xdr_RegComputerListReply(XdrStream* xdrs, RegComputerListReply* reply);
bool xdr_RegTaskListReply(XdrStream* xdrs, RegTaskListReply* reply);
bool xdr_RegAddressReply(XdrStream* xdrs, RegAddressReply* reply);
bool xdr_RegAddressListReply(XdrStream* xdrs, RegAddressListReply* reply);
bool xdr_RegDownloadConfigReply(XdrStream* xdrs, RegDownloadConfigReply* reply);
bool xdr_RegUploadFileListReply(XdrStream* xdrs, RegUploadFileListReply* reply);
bool xdr_RegGlobalIdReply(XdrStream* xdrs, RegGlobalIdReply* reply);
bool xdr_RegFeaturesReply(XdrStream* xdrs, RegFeaturesReply* reply);
bool xdr_RegAltVaultReply(XdrStream* xdrs, RegAltVaultReply* reply);
bool xdr_RegLVRBackupStatusReply(XdrStream* xdrs, RegLVRBackupStatusReply* reply);
