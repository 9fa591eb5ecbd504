#include "agent/config/data_sources.h"

#include <string>

#include "agent/config/token_list.h"
#include "management/enumerations/job_enumerations.h"
#include "soapH.h"

namespace data_source_rows {

enum Scope : uint8_t { kJob = 1, kBackup = 2, kRestore = 4 };
enum FieldKind : int32_t { kString = 0, kEnum = 1, kNumber = 2, kBoolean = 3 };

struct DataSourceEntry {
  int32_t code;
  bool configured;
  bool browseable;
  bool searchable;
  bool hasFields;
};

// In table order; the row of code 25 ends it.
constexpr DataSourceEntry kDataSourceTable[] = {
    {0, true, true, true, true},       // LOCAL_FILE
    {3, true, false, false, true},     // SYSTEM_STATE
    {26, true, true, true, true},      // MAP_FILE
    {1, true, true, true, true},       // UNC_FILE
    {12, true, true, false, true},     // VAULT
    {7, true, true, false, true},      // EXCH
    {9, true, true, false, true},      // SQL_SERVER
    {8, false, true, true, true},      // EXCHMAPI
    {4, true, false, false, false},    // RSM
    {5, true, false, false, false},    // EVENT_LOGS
    {6, true, false, false, false},    // TERMINAL_SERVICES
    {15, true, true, false, true},     // BMR
    {16, true, true, true, true},      // EXCHANGE_VSS
    {17, true, true, true, true},      // DPM
    {18, true, true, true, true},      // EXCHANGE_2010
    {14, true, true, false, true},     // SHAREPOINT
    {20, true, true, false, true},     // SQL_2012
    {21, true, true, false, true},     // VOLUMEIMAGE
    {10, true, false, false, false},   // ORACLE
    {19, true, true, true, true},      // VSPHERE
    {25, false, false, false, false},  // end
};

// The parameter is named as the JobParameterName enumeration names it.
struct FieldEntry {
  int32_t dataSource;
  const char* parameter;
  uint8_t scopes;
  int32_t type;
  bool required;
  bool readOnly;
  bool display;
  const char* defaultText;
  const char* values;
  int32_t jobKey;
  int32_t backupKey;
  int32_t restoreKey;
};

constexpr uint8_t kJBR = kJob | kBackup | kRestore;
constexpr uint8_t kJB = kJob | kBackup;

// In table order; the row of data source 25 ends it. SharePoint "Type" is
// a restore option: it lives in the restore key 1341 alone.
const FieldEntry kFieldTable[] = {
    {0, "IgnoreAlternateData", kJBR, kBoolean, false, false, true, "FALSE", nullptr, 1006, 1006,
     2009},
    {0, "IgnoreSecurity", kJBR, kBoolean, false, false, true, "FALSE", nullptr, 1007, 1007, 2010},
    {0, "SuppressArchiveBitProcessing", kJB, kBoolean, false, false, true, "FALSE", nullptr, 1027,
     1027, 0},
    {0, "ReplaceLocked", kRestore, kBoolean, false, false, true, "FALSE", nullptr, 0, 0, 2008},
    {0, "UseOriginalDirectories", kRestore, kBoolean, false, false, true, "FALSE", nullptr, 0, 0,
     2002},
    {26, "IgnoreAlternateData", kJBR, kBoolean, false, false, true, "FALSE", nullptr, 1006, 1006,
     2009},
    {26, "IgnoreSecurity", kJBR, kBoolean, false, false, true, "FALSE", nullptr, 1007, 1007, 2010},
    {26, "SuppressArchiveBitProcessing", kJB, kBoolean, false, false, true, "FALSE", nullptr, 1027,
     1027, 0},
    {26, "ReplaceLocked", kRestore, kBoolean, false, false, true, "FALSE", nullptr, 0, 0, 2008},
    {26, "UseOriginalDirectories", kRestore, kBoolean, false, false, true, "FALSE", nullptr, 0, 0,
     2002},
    {1, "IgnoreAlternateData", kJBR, kBoolean, false, false, true, "FALSE", nullptr, 1006, 1006,
     2009},
    {1, "IgnoreSecurity", kJBR, kBoolean, false, false, true, "FALSE", nullptr, 1007, 1007, 2010},
    {1, "SuppressArchiveBitProcessing", kJB, kBoolean, false, false, true, "FALSE", nullptr, 1027,
     1027, 0},
    {1, "ReplaceLocked", kRestore, kBoolean, false, false, true, "FALSE", nullptr, 0, 0, 2008},
    {1, "UseOriginalDirectories", kRestore, kBoolean, false, false, true, "FALSE", nullptr, 0, 0,
     2002},
    {3, "SystemFiles", kJBR, kBoolean, false, false, true, "FALSE", nullptr, 1030, 1030, 2022},
    {3, "RestoreType", kRestore, kEnum, false, false, true, "Auth", "Auth, NonAuth", 0, 0, 2018},
    {3, "SYSVOLType", kRestore, kEnum, false, false, true, "Auth", "Auth, NonAuth, Primary", 0, 0,
     2019},
    {3, "AlternateLocation", kRestore, kString, false, false, true, nullptr, nullptr, 0, 0, 2020},
    {3, "SYSVOLAlternateLocation", kRestore, kString, false, false, true, nullptr, nullptr, 0, 0,
     2021},
    {3, "ClusterQuorumOnly", kRestore, kBoolean, false, false, true, "FALSE", nullptr, 0, 0, 2023},
    {7, "BackupType", kJB, kEnum, false, false, true, "FULL", "FULL, INCREMENTAL", 1032, 1032, 0},
    {7, "DeleteLogs", kJB, kBoolean, false, false, true, "FALSE", nullptr, 1033, 1033, 0},
    {7, "RollForward", kRestore, kBoolean, true, false, true, "FALSE", nullptr, 0, 0, 2027},
    {7, "LogAlternateLocation", kRestore, kString, true, false, true, nullptr, nullptr, 0, 0, 2028},
    {7, "HardRecovery", kRestore, kBoolean, true, false, true, "FALSE", nullptr, 0, 0, 2029},
    {8, "ExcludeMailboxCalendar", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1043, 1043,
     0},
    {8, "ExcludeMailboxNote", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1044, 1044, 0},
    {8, "ExcludeMailboxTasks", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1045, 1045, 0},
    {8, "ExcludeMailboxOutbox", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1046, 1046, 0},
    {8, "ExcludeMailboxSentmail", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1047, 1047,
     0},
    {8, "ExcludeMailboxWastebasket", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1048, 1048,
     0},
    {8, "ExcludeMailboxAttachments", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1042, 1042,
     0},
    {8, "ExcludeMailboxJournal", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1049, 1049, 0},
    {8, "ExcludeMailboxContact", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1050, 1050, 0},
    {8, "ExcludeMailboxMessages", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1041, 1041,
     0},
    {8, "ExcludePublicFolderCalendar", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1051,
     1051, 0},
    {8, "ExcludePublicFolderNewsgroup", kRestore, kBoolean, true, false, true, "FALSE", nullptr, 0,
     0, 0},
    {8, "ExcludePublicFolderNote", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1052, 1052,
     0},
    {8, "ExcludePublicFolderTasks", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1053, 1053,
     0},
    {8, "ExcludePublicFolderAttachments", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1055,
     1055, 0},
    {8, "ExcludePublicFolderJournal", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1056,
     1056, 0},
    {8, "ExcludePublicFolderContact", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1057,
     1057, 0},
    {8, "ExcludePublicFolderMessages", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1054,
     1054, 0},
    {8, "ExcludeMailboxOnlineArchive", kJB, kBoolean, true, false, true, "FALSE", nullptr, 1058,
     1058, 0},
    {9, "HostName", kJob, kString, false, false, true, nullptr, nullptr, 12020, 0, 0},
    {9, "Type", kJB, kEnum, true, false, true, "FULL", "FULL, DIFFERENTIAL, TRANSACTION_LOG", 1102,
     1102, 0},
    {9, "Interface", kJBR, kNumber, false, true, false, nullptr, nullptr, 1104, 1104, 2110},
    {9, "NoRecovery", kRestore, kBoolean, true, false, true, "TRUE", nullptr, 0, 0, 2102},
    {9, "WithReplace", kRestore, kBoolean, true, false, true, "FALSE", nullptr, 0, 0, 2109},
    {9, "UseOrigDirs", kRestore, kBoolean, true, false, true, "FALSE", nullptr, 0, 0, 2002},
    {12, "BackupType", kJB, kEnum, true, false, true, "FULL", "FULL, DIFFERENTIAL, INCREMENTAL",
     1002, 1002, 0},
    {12, "Primary", kJBR, kBoolean, true, false, true, "FALSE", nullptr, 1211, 1211, 1221},
    {12, "Attached", kJBR, kBoolean, true, false, true, "FALSE", nullptr, 1212, 1212, 1222},
    {12, "AttachedContinue", kJBR, kBoolean, true, false, true, "FALSE", nullptr, 1214, 1214, 1224},
    {12, "Detached", kJBR, kBoolean, true, false, true, "FALSE", nullptr, 1213, 1213, 1223},
    {12, "DetachedContinue", kJBR, kBoolean, true, false, true, "FALSE", nullptr, 1215, 1215, 1225},
    {14, "HostName", kJBR, kString, false, false, true, nullptr, nullptr, 1301, 1301, 1346},
    {14, "InstanceName", kJBR, kString, false, false, true, nullptr, nullptr, 1302, 1302, 1347},
    {14, "ConfigDBName", kJBR, kString, false, false, true, nullptr, nullptr, 1303, 1303, 1348},
    {14, "Type", kRestore, kEnum, false, false, true, "INPLACE", "INPLACE, FILESYSTEM, OUTOFPLACE",
     0, 0, 1341},
    {15, "SupportBMRRecovery", kJB, kBoolean, false, false, true, "FALSE", nullptr, 1087, 1087, 0},
    {16, "BackupType", kJB, kEnum, true, false, true, "FULL", "FULL, INCREMENTAL", 1032, 1032, 0},
    {16, "ValidateExchangeDB", kJB, kBoolean, true, false, true, "TRUE", nullptr, 9304, 9304, 0},
    {16, "BackupActiveOnly", kJB, kBoolean, true, false, true, "FALSE", nullptr, 9305, 9305, 0},
    {16, "HardRecovery", kRestore, kBoolean, true, false, true, "TRUE", nullptr, 0, 0, 2029},
    {18, "BackupType", kJB, kEnum, true, false, true, "FULL", "FULL, INCREMENTAL", 1032, 1032, 0},
    {18, "ValidateExchangeDB", kJB, kBoolean, true, false, true, "TRUE", nullptr, 9304, 9304, 0},
    {18, "HardRecovery", kRestore, kBoolean, true, false, true, "TRUE", nullptr, 0, 0, 2029},
    {19, "vSphere_PowerOnVMAfterRestore", kRestore, kBoolean, false, false, true, "FALSE", nullptr,
     0, 0, 1421},
    {19, "vSphere_RegistrationHostAfterRestore", kRestore, kString, false, false, true, nullptr,
     nullptr, 0, 0, 1422},
    {19, "vSphere_RestoreToDatastore", kRestore, kString, true, false, true, nullptr, nullptr, 0, 0,
     1423},
    {19, "vSphere_RestoreToDatastoreFolder", kRestore, kString, true, false, true, nullptr, nullptr,
     0, 0, 1424},
    {19, "vSphere_RestoreMode", kRestore, kString, true, false, true, nullptr, nullptr, 0, 0, 1425},
    {19, "vSphere_AlwaysUseFallbackDatastore", kRestore, kBoolean, true, false, true, "FALSE",
     nullptr, 0, 0, 1426},
    {19, "vSphere_AlwaysUseFallbackHost", kRestore, kBoolean, true, false, true, "FALSE", nullptr,
     0, 0, 1427},
    {20, "BackupType", kJB, kEnum, true, false, true, "FULL", "FULL, DIFFERENTIAL, INCREMENTAL",
     2400, 2400, 0},
    {20, "IncludeTransactionLogs", kJB, kBoolean, true, false, true, "TRUE", nullptr, 2401, 2401,
     0},
    {21, "BackupType", kJB, kEnum, true, false, true, "FULL", "FULL, INCREMENTAL", 1002, 1002, 0},
    {21, "VolumeImage_VolumeMountMap", kRestore, kString, false, false, true, nullptr, nullptr, 0,
     0, 2510},
    {21, "VolumeImage_SQLTruncateLog", kJB, kBoolean, false, false, true, "FALSE", nullptr, 0,
     12025, 0},
    {25, nullptr, 0, 0, false, false, false, nullptr, nullptr, 0, 0, 0},
};

agentdata__Field MakeField(const FieldEntry& row) {
  agentdata__Field field;
  field.name = vorm::JobParameterName::to_str(vorm::JobParameterName::from_str(row.parameter));
  if (row.scopes & kJob) field.scopeCodes.push_back(0);
  if (row.scopes & kBackup) field.scopeCodes.push_back(1);
  if (row.scopes & kRestore) field.scopeCodes.push_back(2);
  field.typeCode = row.type;
  field.required = row.required;
  field.readOnly = row.readOnly;
  field.display = row.display;
  field.m_jobKey = row.jobKey;
  field.m_backupKey = row.backupKey;
  field.m_restoreKey = row.restoreKey;
  if (row.defaultText != nullptr) field.defaultValue = row.defaultText;
  if (row.type == kEnum && row.values != nullptr)
    field.enumValues = TokenList(",").split(row.values).tokens();
  return field;
}

}  // namespace data_source_rows

namespace vorm {

DataSources::DataSources() { load(); }

DataSources::~DataSources() = default;

DataSources& DataSources::instance() {
  // A constructor that throws leaves the static unbuilt for the next call.
  static DataSources table;
  return table;
}

void DataSources::load() {
  using namespace data_source_rows;
  table_.clear();
  for (const DataSourceEntry* row = kDataSourceTable; row->code != kEndOfTable; ++row) {
    auto& entry = table_[row->code];
    if (!entry) {
      entry = std::make_unique<agentdata__DataSource>();
      entry->nameCode = row->code;
      entry->configured = row->configured;
      entry->browseable = row->browseable;
      entry->searchable = row->searchable;
    }
    if (!row->hasFields) continue;
    for (const FieldEntry* field = kFieldTable; field->dataSource != kEndOfTable; ++field) {
      if (field->dataSource == row->code || field->dataSource == kAllDataSources)
        entry->fields.push_back(MakeField(*field));
    }
  }
}

const agentdata__DataSource* DataSources::detailsFor(int32_t code) const {
  const auto found = table_.find(code);
  return found == table_.end() ? nullptr : found->second.get();
}

int32_t DataSources::code2value(int32_t pluginCode) const {
  switch (pluginCode) {
    case 0:
      return 7;
    case 1:
      return 8;
    case 2:
      return 9;
    case 3:
      return 10;
    case 4:
      return 11;
    case 5:
      return 0;
    case 6:
      return 12;
    case 9:
      return 13;
    case 11:
      return 14;
    case 12:
      return 15;
    case 13:
      return 16;
    case 14:
      return 17;
    case 15:
      return 18;
    case 16:
      return 19;
    case 18:
      return 20;
    case 19:
      return 21;
    default:
      return kUnknownDataSource;
  }
}

int32_t DataSources::value2code(int32_t dataSource) const {
  switch (dataSource) {
    case 7:
      return 0;
    case 8:
      return 1;
    case 9:
      return 2;
    case 10:
      return 3;
    case 11:
      return 4;
    case 12:
      return 6;
    case 13:
    case 27:
      return 9;
    case 14:
      return 11;
    case 15:
      return 12;
    case 16:
      return 13;
    case 17:
      return 14;
    case 18:
      return 15;
    case 19:
      return 16;
    case 20:
      return 18;
    case 21:
      return 19;
    default:
      return kNoPlugin;
  }
}

}  // namespace vorm
