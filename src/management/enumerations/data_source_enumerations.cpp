#include "management/enumerations/data_source_enumerations.h"

#include "management/enumerations/enumeration_table.h"

namespace vorm {

constexpr enumeration::Row kDataSourceTypeRows[] = {
    {0, "LOCAL_FILE", {"local_file"}},
    {1, "UNC_FILE", {"unc_file"}},
    {2, "NFS_FILE", {"nfs_file"}},
    {3, "SYSTEM_STATE", {"system_state"}},
    {4, "RSM", {"rsm"}},
    {5, "EVENT_LOGS", {"event_logs"}},
    {6, "TERMINAL_SERVICES", {"terminal_services"}},
    {7, "EXCH", {"exch"}},
    {8, "EXCHMAPI", {"exchmapi"}},
    {9, "SQL_SERVER", {"sqlserver_70", "sql_server"}},
    {10, "ORACLE", {"oracle"}},
    {11, "ORACLE_RMAN", {"oracle_rman"}},
    {12, "VAULT", {"vault"}},
    {13, "VMWARE", {"vmware"}},
    {14, "SHAREPOINT", {"sharepoint"}},
    {15, "BMR", {"bmr"}},
    {16, "EXCHANGE_VSS", {"exchange_vss"}},
    {17, "DPM", {"dpm"}},
    {18, "EXCHANGE_2010", {"exchange_2010"}},
    {19, "VSPHERE", {"vsphere"}},
    {20, "SQL_2012", {"sql_2012"}},
    {21, "VOLUMEIMAGE", {"volumeimage"}},
    {22, "HYPERV", {"hyperv"}},
    {23, "VOLUMEIMAGE_SQL_VOLUMES", {"volumeimage_sql_volumes"}},
    {24, "ZID", {"zid"}},
    {26, "MAP_FILE", {"map_file"}},
    {27, "VMWARE_DATASTORE", {"vmware_datastore"}},
    {28, "VSPHERE_VM_FOLDERS", {"vsphere_vm_folders"}},
    {29, "VSPHERE_RESOURCE_POOLS", {"vsphere_resource_pools"}},
    {30, "ALL", {"all"}},
    {31, "ALTERNATE_SAFESET_LOCATION", {"alternate_safeset_location"}},
};
constexpr enumeration::Table kDataSourceType{kDataSourceTypeRows, 32, "UNKNOWN"};

std::int32_t DataSourceType::from_str(std::string text) {
  return enumeration::FromStr(kDataSourceType, text);
}
std::string DataSourceType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kDataSourceType, code);
}
std::vector<std::int32_t> DataSourceType::from_str_list(std::vector<std::string> names) {
  return enumeration::FromStrList(kDataSourceType, names);
}

constexpr enumeration::Row kDeviceTypeRows[] = {
    {0, "REMOVABLE_DISK", {"removable_disk"}},
    {1, "FIXED_DISK", {"fixed_disk"}},
    {2, "REMOTE_DISK", {"remote_disk"}},
    {3, "CLUSTER_DISK", {"cluster_disk"}},
    {4, "TAPE", {"tape"}},
    {5, "TAPE_LIBRARY", {"tape_library"}},
    {6, "OPTICAL_MEDIA", {"optical_media"}},
};
constexpr enumeration::Table kDeviceType{kDeviceTypeRows, 8, "UNKNOWN"};

std::int32_t DeviceType::from_str(std::string text) {
  return enumeration::FromStr(kDeviceType, text);
}
std::string DeviceType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kDeviceType, code);
}
std::vector<std::int32_t> DeviceType::from_str_list(std::vector<std::string> names) {
  return enumeration::FromStrList(kDeviceType, names);
}

constexpr enumeration::Row kBrowseLoadTypeRows[] = {
    {0, "LAST", {"last"}},
    {1, "GOTO", {"goto"}},
    {2, "RELOAD", {"reload"}},
};
constexpr enumeration::Table kBrowseLoadType{kBrowseLoadTypeRows, 4, "UNKNOWN"};

std::int32_t BrowseLoadType::from_str(std::string text) {
  return enumeration::FromStr(kBrowseLoadType, text);
}
std::string BrowseLoadType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kBrowseLoadType, code);
}

constexpr enumeration::Row kSelectionModeRows[] = {
    {0, "NONE", {"none"}},
    {1, "COMBINATORIAL", {"combinatorial"}},
    {2, "STANDARD", {"standard"}},
    {4, "FULL", {"full"}},
};
constexpr enumeration::Table kSelectionMode{kSelectionModeRows, 5, "UNKNOWN"};

std::int32_t SelectionMode::from_str(std::string text) {
  return enumeration::FromStr(kSelectionMode, text);
}
std::string SelectionMode::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kSelectionMode, code);
}

constexpr enumeration::Row kDateFilterTypeRows[] = {
    {0, "CATALOG", {"catalog"}}, {1, "CREATE", {"create"}}, {2, "MODIFY", {"modify"}},
    {3, "ACCESS", {"access"}},   {5, "UNSET", {"unset"}},
};
constexpr enumeration::Table kDateFilterType{kDateFilterTypeRows, 6, "UNKNOWN"};

std::int32_t DateFilterType::from_str(std::string text) {
  return enumeration::FromStr(kDateFilterType, text);
}
std::string DateFilterType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kDateFilterType, code);
}

constexpr enumeration::Row kFolderMacroRows[] = {
    {0, "PROFILE_BASE", {"profile_base"}},
    {1, "PROGRAM_FILES", {"program_files"}},
};
constexpr enumeration::Table kFolderMacro{kFolderMacroRows, 3, "UNKNOWN"};

std::int32_t FolderMacro::from_str(std::string text) {
  return enumeration::FromStr(kFolderMacro, text);
}
std::string FolderMacro::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kFolderMacro, code);
}

constexpr enumeration::Row kFieldTypeRows[] = {
    {0, "STRING", {"string"}},
    {1, "ENUM", {"enum"}},
    {2, "NUMBER", {"number"}},
    {3, "BOOLEAN", {"boolean"}},
};
constexpr enumeration::Table kFieldType{kFieldTypeRows, 5, "UNKNOWN"};

std::int32_t FieldType::from_str(std::string text) {
  return enumeration::FromStr(kFieldType, text);
}
std::string FieldType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kFieldType, code);
}

constexpr enumeration::Row kCredentialConsumerRows[] = {
    {0, "LOCAL_SYSTEM", {"local_system"}},
    {1, "SQL_SERVER", {"sql_server"}},
    {2, "ORACLE", {"oracle"}},
    {3, "NETWORK_SHARE", {"network_share"}},
    {4, "VMWARE", {"vmware"}},
    {5, "VMWARE_VCENTER", {"vmware_vcenter"}},
    {6, "SMTP", {"smtp"}},
    {7, "SHAREPOINT", {"sharepoint"}},
    {8, "VSPHERE", {"vsphere"}},
    {10, "UNSET", {"unset"}},
};
constexpr enumeration::Table kCredentialConsumer{kCredentialConsumerRows, 11, "UNKNOWN"};

std::int32_t CredentialConsumer::from_str(std::string text) {
  return enumeration::FromStr(kCredentialConsumer, text);
}
std::string CredentialConsumer::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kCredentialConsumer, code);
}

constexpr enumeration::Row kCredentialMethodRows[] = {
    {0, "PASSWORD", {"password"}},
    {1, "NTLM_TOKEN", {"ntlm_token"}},
    {3, "UNSET", {"unset"}},
};
constexpr enumeration::Table kCredentialMethod{kCredentialMethodRows, 4, "UNKNOWN"};

std::int32_t CredentialMethod::from_str(std::string text) {
  return enumeration::FromStr(kCredentialMethod, text);
}
std::string CredentialMethod::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kCredentialMethod, code);
}

constexpr enumeration::Row kCustomObjectIdRows[] = {
    {0, "PairList", {"pairlist"}},
    {1, "NamedList", {"namedlist"}},
    {2, "ExtendedLogFileInfo", {"extendedlogfileinfo"}},
    {3, "xsd__base64Binary", {"xsd__base64binary"}},
    {4, "CompressedRegistrationDatasetList", {"compressedregistrationdatasetlist"}},
    {5, "Version", {"version"}},
    {6, "VolumeLabel", {"volumelabel"}},
    {7, "VolumeFileSystem", {"volumefilesystem"}},
    {8, "VolumeUsedSize", {"volumeusedsize"}},
    {9, "VolumeMountPaths", {"volumemountpaths"}},
    {10, "VolumeMountPoints", {"volumemountpoints"}},
    {11, "JobOperationType", {"joboperationtype"}},
    {12, "ErrorXml", {"errorxml"}},
    {13, "vCenterCluster", {"vcentercluster"}},
    {14, "vCenterHost", {"vcenterhost"}},
    {15, "vCenterVirtualMachine", {"vcentervirtualmachine"}},
    {16, "vCenterDatastore", {"vcenterdatastore"}},
};
constexpr enumeration::Table kCustomObjectId{kCustomObjectIdRows, 18, "UNKNOWN"};

std::int32_t CustomObjectId::from_str(std::string text) {
  return enumeration::FromStr(kCustomObjectId, text);
}
std::string CustomObjectId::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kCustomObjectId, code);
}

constexpr enumeration::Row kBinaryFormatRows[] = {
    {0, "X509", {"x509"}},
};
constexpr enumeration::Table kBinaryFormat{kBinaryFormatRows, 2, "UNKNOWN"};

std::int32_t BinaryFormat::from_str(std::string text) {
  return enumeration::FromStr(kBinaryFormat, text);
}
std::string BinaryFormat::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kBinaryFormat, code);
}

constexpr enumeration::Row kFileLockAbortOptionRows[] = {
    {0, "LOG_AND_CONTINUE", {"log and continue", "log_and_continue"}},
    {1, "LOG_AND_ABORT", {"log and halt", "log_and_abort"}},
};
constexpr enumeration::Table kFileLockAbortOption{kFileLockAbortOptionRows, 3, "UNKNOWN"};

std::int32_t FileLockAbortOption::from_str(std::string text) {
  return enumeration::FromStr(kFileLockAbortOption, text);
}
std::string FileLockAbortOption::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kFileLockAbortOption, code);
}

constexpr enumeration::Row kCacheFileLocationRows[] = {
    {0, "AGENT_DIRECTORY", {"$wyvagentdir$", "agent_directory"}},
    {1, "DEFAULT_DIRECTORY", {"$wyvautodir$", "default_directory"}},
};
constexpr enumeration::Table kCacheFileLocation{kCacheFileLocationRows, 3, "UNKNOWN"};

std::int32_t CacheFileLocation::from_str(std::string text) {
  return enumeration::FromStr(kCacheFileLocation, text);
}
std::string CacheFileLocation::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kCacheFileLocation, code);
}

constexpr enumeration::Row kFileLockManagerFeatureRows[] = {
    {1, "CACHE_LOCATION", {"cache_location"}},
    {2, "CACHE_SIZE", {"cache_size"}},
    {3, "QUIESCENT_WAIT", {"quiescent_wait"}},
    {4, "ACTIVITY_TIMEOUT", {"activity_timeout"}},
};
constexpr enumeration::Table kFileLockManagerFeature{kFileLockManagerFeatureRows, 6, "UNKNOWN"};

std::int32_t FileLockManagerFeature::from_str(std::string text) {
  return enumeration::FromStr(kFileLockManagerFeature, text);
}
std::string FileLockManagerFeature::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kFileLockManagerFeature, code);
}
std::vector<std::int32_t> FileLockManagerFeature::from_str_list(std::vector<std::string> names) {
  return enumeration::FromStrList(kFileLockManagerFeature, names);
}
std::vector<std::string> FileLockManagerFeature::to_str_list(
    const std::vector<std::int32_t>& codes) {
  return enumeration::ToStrList(codes, to_str_adaptor{});
}

}  // namespace vorm
