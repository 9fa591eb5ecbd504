#include "management/enumerations/job_enumerations.h"

#include "management/enumerations/enumeration_table.h"

namespace vorm {

constexpr enumeration::Row kBackupTypeRows[] = {
    {1, "FULL", {"full"}},
    {2, "INCREMENTAL", {"incr", "incremental"}},
    {3, "DIFFERENTIAL", {"differential"}},
    {4, "TRANSACTION_LOG", {"transactionlog", "transaction_log"}},
};
constexpr enumeration::Table kBackupType{kBackupTypeRows, 5, "UNKNOWN"};

std::int32_t BackupType::from_str(std::string text) {
  return enumeration::FromStr(kBackupType, text);
}
std::string BackupType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kBackupType, code);
}

constexpr enumeration::Row kCompressionLevelRows[] = {
    {0, "FASTER", {"faster"}},   {1, "SMALLER", {"smaller"}},   {3, "NONE", {"none"}},
    {4, "NORMAL", {"normal"}},   {5, "MINIMUM", {"minimum"}},   {6, "BETTER", {"better"}},
    {7, "MAXIMUM", {"maximum"}}, {8, "STANDARD", {"standard"}}, {9, "DEFAULT", {"default"}},
};
constexpr enumeration::Table kCompressionLevel{kCompressionLevelRows, 10, "UNKNOWN"};

std::int32_t CompressionLevel::from_str(std::string text) {
  return enumeration::FromStr(kCompressionLevel, text);
}
std::string CompressionLevel::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kCompressionLevel, code);
}

constexpr enumeration::Row kEncryptionMethodRows[] = {
    {0, "NONE", {"none"}},
    {1, "AES256", {"aes256"}},
    {3, "DES", {"des"}},
    {4, "BLOWFISH56", {"blowfish56"}},
    {5, "TRIPLEDES", {"tripledes"}},
    {6, "BLOWFISH128", {"blowfish128"}},
    {7, "AES", {"aes"}},
    {8, "QWIK", {"qwik"}},
    {9, "VCRYPT1", {"vcrypt1"}},
};
constexpr enumeration::Table kEncryptionMethod{kEncryptionMethodRows, 10, "UNKNOWN"};

std::int32_t EncryptionMethod::from_str(std::string text) {
  return enumeration::FromStr(kEncryptionMethod, text);
}
std::string EncryptionMethod::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kEncryptionMethod, code);
}
std::vector<std::string> EncryptionMethod::names() {
  return enumeration::Names(kEncryptionMethod, 2);
}

constexpr enumeration::Row kEncryptionParameterNameRows[] = {
    {0, "EncryptionPasswordHint", {"encryptionpasswordhint"}},
};
constexpr enumeration::Table kEncryptionParameterName{kEncryptionParameterNameRows, 2, "UNKNOWN"};

std::int32_t EncryptionParameterName::from_str(std::string text) {
  return enumeration::FromStr(kEncryptionParameterName, text);
}
std::string EncryptionParameterName::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kEncryptionParameterName, code);
}

constexpr enumeration::Row kPerformanceParameterNameRows[] = {
    {0, "EnableBandwidthThrottling", {"enablebandwidththrottling"}},
    {1, "BackupThreadModel", {"backupthreadmodel"}},
    {2, "RestoreThreadModel", {"restorethreadmodel"}},
    {3, "SupportLegacyCompression", {"supportlegacycompression"}},
};
constexpr enumeration::Table kPerformanceParameterName{kPerformanceParameterNameRows, 5, "UNKNOWN"};

std::int32_t PerformanceParameterName::from_str(std::string text) {
  return enumeration::FromStr(kPerformanceParameterName, text);
}
std::string PerformanceParameterName::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kPerformanceParameterName, code);
}

constexpr enumeration::Row kApplicationBackupOptionRows[] = {
    {0, "ValidateExchangeDB", {}},
    {1, "IncludeTransactionLogs", {}},
    {2, "TruncateDatabaseLog", {}},
};
constexpr enumeration::Table kApplicationBackupOption{kApplicationBackupOptionRows,
                                                      enumeration::kNoFromStr, "UNKNOWN"};

std::string ApplicationBackupOption::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kApplicationBackupOption, code);
}

constexpr enumeration::Row kJobParameterNameRows[] = {
    {0, "IgnoreAlternateData", {"ignorealternatedata"}},
    {1, "IgnoreSecurity", {"ignoresecurity"}},
    {2, "SuppressArchiveBitProcessing", {"suppressarchivebitprocessing"}},
    {3, "CreateSubdirs", {"createsubdirs"}},
    {4, "ReplaceLocked", {"replacelocked"}},
    {5, "UseOriginalDirectories", {"useoriginaldirectories"}},
    {6, "IgnoreData", {"ignoredata"}},
    {7, "SupportNetwareFileCompression_Unused", {"supportnetwarefilecompression_unused"}},
    {8, "DetectQFSChanges_Unused", {"detectqfschanges_unused"}},
    {9, "SystemFiles", {"systemfiles"}},
    {10, "RestoreType", {"restoretype"}},
    {11, "SYSVOLType", {"sysvoltype"}},
    {12, "AlternateLocation", {"alternatelocation"}},
    {13, "SYSVOLAlternateLocation", {"sysvolalternatelocation"}},
    {14, "ClusterQuorumOnly", {"clusterquorumonly"}},
    {15, "NDSRestoreSecurityObjects_Unused", {"ndsrestoresecurityobjects_unused"}},
    {16, "NDSRestoreServerDaata_Unused", {"ndsrestoreserverdaata_unused"}},
    {17, "NDSPartition_Unused", {"ndspartition_unused"}},
    {18, "NDSBackupType_Unused", {"ndsbackuptype_unused"}},
    {19, "BackupType", {"backuptype"}},
    {20, "DeleteLogs", {"deletelogs"}},
    {21, "RollForward", {"rollforward"}},
    {22, "LogAlternateLocation", {"logalternatelocation"}},
    {23, "HardRecovery", {"hardrecovery"}},
    {24, "ExcludeMailboxCalendar", {"excludemailboxcalendar"}},
    {25, "ExcludeMailboxNote", {"excludemailboxnote"}},
    {26, "ExcludeMailboxTasks", {"excludemailboxtasks"}},
    {27, "ExcludeMailboxOutbox", {"excludemailboxoutbox"}},
    {28, "ExcludeMailboxSentmail", {"excludemailboxsentmail"}},
    {29, "ExcludeMailboxWastebasket", {"excludemailboxwastebasket"}},
    {30, "ExcludeMailboxAttachments", {"excludemailboxattachments"}},
    {31, "ExcludeMailboxJournal", {"excludemailboxjournal"}},
    {32, "ExcludeMailboxContact", {"excludemailboxcontact"}},
    {33, "ExcludeMailboxMessages", {"excludemailboxmessages"}},
    {34, "ExcludeMailboxOnlineArchive", {"excludemailboxonlinearchive"}},
    {35, "ExcludePublicFolderCalendar", {"excludepublicfoldercalendar"}},
    {36, "ExcludePublicFolderNewsgroup", {"excludepublicfoldernewsgroup"}},
    {37, "ExcludePublicFolderNote", {"excludepublicfoldernote"}},
    {38, "ExcludePublicFolderTasks", {"excludepublicfoldertasks"}},
    {39, "ExcludePublicFolderAttachments", {"excludepublicfolderattachments"}},
    {40, "ExcludePublicFolderJournal", {"excludepublicfolderjournal"}},
    {41, "ExcludePublicFolderContact", {"excludepublicfoldercontact"}},
    {42, "ExcludePublicFolderMessages", {"excludepublicfoldermessages"}},
    {43, "HostName", {"hostname"}},
    {44, "Type", {"type"}},
    {45, "Interface", {"interface"}},
    {46, "NoRecovery", {"norecovery"}},
    {47, "WithReplace", {"withreplace"}},
    {48, "UseOrigDirs", {"useorigdirs"}},
    {49, "Primary", {"primary"}},
    {50, "Attached", {"attached"}},
    {51, "AttachedContinue", {"attachedcontinue"}},
    {52, "Detached", {"detached"}},
    {53, "DetachedContinue", {"detachedcontinue"}},
    {54, "UseHTTPS", {"usehttps"}},
    {55, "SnapshotQuiesceGuestFS", {"snapshotquiesceguestfs"}},
    {56, "SnapshotMemory", {"snapshotmemory"}},
    {57, "UseVCenterForAPI", {"usevcenterforapi"}},
    {58, "SnapshotRevertImpact", {"snapshotrevertimpact"}},
    {59, "RegisterVM", {"registervm"}},
    {60, "DeleteOracleArchiveLogs", {"deleteoraclearchivelogs"}},
    {61, "InstanceName", {"instancename"}},
    {62, "ConfigDBName", {"configdbname"}},
    {63, "SupportBMRRecovery", {"supportbmrrecovery"}},
    {64, "ValidateExchangeDB", {"validateexchangedb"}},
    {65, "BackupActiveOnly", {"backupactiveonly"}},
    {66, "vSphere_PowerOnVMAfterRestore", {"vsphere_poweronvmafterrestore"}},
    {67, "vSphere_RegistrationHostAfterRestore", {"vsphere_registrationhostafterrestore"}},
    {68, "vSphere_RestoreToDatastore", {"vsphere_restoretodatastore"}},
    {69, "vSphere_RestoreToDatastoreFolder", {"vsphere_restoretodatastorefolder"}},
    {70, "vSphere_RestoreMode", {"vsphere_restoremode"}},
    {71, "vSphere_AlwaysUseFallbackHost", {"vsphere_alwaysusefallbackhost"}},
    {72, "vSphere_AlwaysUseFallbackDatastore", {"vsphere_alwaysusefallbackdatastore"}},
    {73, "Instance", {"instance"}},
    {74, "Database", {"database"}},
    {75, "IncludeTransactionLogs", {"includetransactionlogs"}},
    {76, "FallbackPath", {"fallbackpath"}},
    {77, "VolumeImage_VolumeMountMap", {"volumeimage_volumemountmap"}},
    {78, "VolumeImage_SQLServerAwareness", {"volumeimage_sqlserverawareness"}},
    {79, "VolumeImage_SQLTruncateLog", {"volumeimage_sqltruncatelog"}},
    {80, "UseRetry", {"useretry"}},
    {81, "VolumeImage_RestoreAppData", {"volumeimage_restoreappdata"}},
    {82, "RetryDelay", {"retrydelay"}},
    {83, "Address", {"address"}},
    {84, "JobId", {"jobid"}},
    {85, "VolumeImage_RestoreDatabaseTo", {"volumeimage_restoredatabaseto"}},
    {86, "VolumeImage_RestoreLogTo", {"volumeimage_restorelogto"}},
};
constexpr enumeration::Table kJobParameterName{kJobParameterNameRows, 88, "UNKNOWN"};

std::int32_t JobParameterName::from_str(std::string text) {
  return enumeration::FromStr(kJobParameterName, text);
}
std::string JobParameterName::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kJobParameterName, code);
}
bool JobParameterName::is_known(std::string text) {
  return enumeration::IsKnown(kJobParameterName, text);
}

constexpr enumeration::Row kJobLogFormatRows[] = {
    {0, "BRIEF", {"brief"}},
    {1, "FULL", {"full"}},
    {2, "DUMP", {"dump"}},
    {4, "UNSET", {"unset"}},
};
constexpr enumeration::Table kJobLogFormat{kJobLogFormatRows, 5, "UNKNOWN"};

std::int32_t JobLogFormat::from_str(std::string text) {
  return enumeration::FromStr(kJobLogFormat, text);
}
std::string JobLogFormat::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kJobLogFormat, code);
}

constexpr enumeration::Row kJobLogLevelRows[] = {
    {0, "NONE", {"none"}},
    {1, "FILES", {"files"}},
    {2, "DIRECTORIES", {"directories"}},
    {3, "SUMMARY", {"summary"}},
};
constexpr enumeration::Table kJobLogLevel{kJobLogLevelRows, 5, "UNKNOWN"};

std::int32_t JobLogLevel::from_str(std::string text) {
  return enumeration::FromStr(kJobLogLevel, text);
}
std::string JobLogLevel::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kJobLogLevel, code);
}
std::vector<std::string> JobLogLevel::names() { return enumeration::Names(kJobLogLevel, 4); }

constexpr enumeration::Row kJobOperationRows[] = {
    {0, "BACKUP", {"backup"}},
    {1, "RESTORE", {"restore"}},
    {3, "SYNCH", {"synch"}},
    {19, "MAPIVERIFY", {"mapiverify"}},
    {20, "SELECTION_SCAN", {"selection_scan"}},
    {21, "MOUNT", {"mount"}},
    {22, "RESTORE_APP", {"restore_app"}},
    {23, "RESTORE_APP_MOUNT_ONLY", {"restore_app_mount_only"}},
    {25, "FULLSYNCH", {"fullsynch"}},
    {255, "OTHER", {"other"}},
};
constexpr enumeration::Table kJobOperation{kJobOperationRows, 26, "UNKNOWN"};

std::int32_t JobOperation::from_str(std::string text) {
  return enumeration::FromStr(kJobOperation, text);
}
std::string JobOperation::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kJobOperation, code);
}

constexpr enumeration::Row kJobOperationTypeRows[] = {
    {0, "BACKUP", {"backup"}},
    {1, "RESTORE", {"restore"}},
};
constexpr enumeration::Table kJobOperationType{kJobOperationTypeRows, 3, "UNKNOWN"};

std::int32_t JobOperationType::from_str(std::string text) {
  return enumeration::FromStr(kJobOperationType, text);
}
std::string JobOperationType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kJobOperationType, code);
}

constexpr enumeration::Row kJobResultRows[] = {
    {0, "UNKNOWN", {"unknown"}},
    {1, "COMPLETED", {"completed"}},
    {2, "CANCELLED", {"cancelled"}},
    {3, "FAILED", {"failed"}},
    {4, "NO_FILES", {"no_files"}},
    {6, "NEVER_RUN", {"never_run"}},
    {7, "IN_PROGRESS", {"in_progress"}},
    {8, "DEFERRED", {"deferred"}},
    {9, "MISSED", {"missed"}},
    {11, "COMPLETED_WITH_ERRORS", {"completed_with_errors"}},
    {12, "COMPLETED_WITH_WARNINGS", {"completed_with_warnings"}},
    {13, "OVERDUE", {"overdue"}},
};
constexpr enumeration::Table kJobResult{kJobResultRows, 0, "UNKNOWN"};

std::int32_t JobResult::from_str(std::string text) {
  return enumeration::FromStr(kJobResult, text);
}
std::string JobResult::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kJobResult, code);
}

constexpr enumeration::Row kJobTriggerRows[] = {
    {0, "SCHEDULED", {"scheduled"}},
    {1, "ADHOC", {"adhoc"}},
};
constexpr enumeration::Table kJobTrigger{kJobTriggerRows, 3, "UNKNOWN"};

std::int32_t JobTrigger::from_str(std::string text) {
  return enumeration::FromStr(kJobTrigger, text);
}
std::string JobTrigger::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kJobTrigger, code);
}

constexpr enumeration::Row kJobTypeRows[] = {
    {0, "LOCAL_FILE", {"local_file"}},
    {1, "UNC_FILE", {"unc_file"}},
    {2, "NFS_FILE", {"nfs_file"}},
    {3, "EXCH", {"exch"}},
    {4, "EXCHMAPI", {"exchmapi"}},
    {5, "SQL_SERVER", {"sqlserver_70", "sql_server"}},
    {6, "ORACLE", {"oracle"}},
    {7, "ORACLE_RMAN", {"oracle_rman"}},
    {8, "VAULT", {"vault"}},
    {9, "VMWARE", {"vmware"}},
    {10, "SHAREPOINT", {"sharepoint"}},
    {11, "EXCHANGE_VSS", {"exchange_vss"}},
    {12, "DPM", {"dpm"}},
    {13, "EXCHANGE_2010", {"exchange_2010"}},
    {14, "VSPHERE", {"vsphere"}},
    {15, "SQL_2012", {"sql_2012"}},
    {16, "VOLUMEIMAGE", {"volumeimage"}},
    {17, "HYPERV", {"hyperv"}},
    {18, "ZID", {"zid"}},
    {19, "SYSTEM_VOLUME", {"system_volume"}},
    {21, "MAP_FILE", {"map_file"}},
    {22, "BAD_JOB_FORMAT", {"bad_job_format"}},
};
constexpr enumeration::Table kJobType{kJobTypeRows, 23, "UNKNOWN"};

std::int32_t JobType::from_str(std::string text) { return enumeration::FromStr(kJobType, text); }
std::string JobType::to_str(const std::int32_t& code) { return enumeration::ToStr(kJobType, code); }

constexpr enumeration::Row kScheduleLoadStateRows[] = {
    {0, "LOADED", {"loaded"}},
    {1, "FAILED", {"failed"}},
    {2, "NOT_LOADED", {"not_loaded"}},
};
constexpr enumeration::Table kScheduleLoadState{kScheduleLoadStateRows, 2, "NOT_LOADED"};

std::int32_t ScheduleLoadState::from_str(std::string text) {
  return enumeration::FromStr(kScheduleLoadState, text);
}
std::string ScheduleLoadState::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kScheduleLoadState, code);
}

}  // namespace vorm
