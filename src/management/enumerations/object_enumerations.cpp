#include "management/enumerations/object_enumerations.h"

#include <utility>

#include "formats/browse_attribute_level.h"
#include "management/enumerations/enumeration_table.h"

namespace vorm {

constexpr enumeration::Row kObjectTypeRows[] = {
    {0, "FILE", {"file"}},
    {1, "DIRECTORY", {"directory"}},
    {2, "DEVICE", {"device"}},
    {3, "REMOVABLE_DISK", {"removable_disk"}},
    {4, "FIXED_DISK", {"fixed_disk"}},
    {5, "REMOTE_DISK", {"remote_disk"}},
    {6, "CLUSTER_DISK", {"cluster_disk"}},
    {7, "TAPE", {"tape"}},
    {8, "TAPE_LIBRARY", {"tape_library"}},
    {9, "OPTICAL_MEDIA", {"optical_media"}},
    {10, "SQL_INSTANCE", {"sql_instance"}},
    {11, "SQL_VIRTUAL_INSTANCE", {"sql_virtual_instance"}},
    {12, "SQL_DATABASE", {"sql_database"}},
    {13, "EXCH_SERVER", {"exch_server"}},
    {14, "EXCH_VIRTUAL_SERVER", {"exch_virtual_server"}},
    {15, "ORACLE_DATABASE", {"oracle_database"}},
    {16, "VMWARE_HOST", {"vmware_host"}},
    {17, "VMWARE_GUEST", {"vmware_guest"}},
    {18, "VMWARE_GUEST_INCOMPLETE", {"vmware_guest_incomplete"}},
    {19, "VMWARE_GUEST_INACCESSIBLE", {"vmware_guest_inaccessible"}},
    {20, "VMWARE_DATASTORE", {"vmware_datastore"}},
    {21, "DATASETID", {"datasetid"}},
    {22, "FOLDER_MACRO", {"folder_macro"}},
    {23, "EXCHANGEVSS_SERVER", {"exchangevss_server"}},
    {24, "EXCHANGEVSS_STORAGE_GROUP", {"exchangevss_storage_group"}},
    {25, "EXCHANGEVSS_DATABASE", {"exchangevss_database"}},
    {26, "EXCHANGEVSS_SERVER_INCOMPLETE", {"exchangevss_server_incomplete"}},
    {27, "EXCHANGEVSS_STORAGE_GROUP_INCOMPLETE", {"exchangevss_storage_group_incomplete"}},
    {28, "EXCHANGEVSS_DATABASE_INCOMPLETE", {"exchangevss_database_incomplete"}},
    {29, "DPM_SERVER", {"dpm_server"}},
    {30, "DPM_DATABASE", {"dpm_database"}},
    {31, "DPM_DATA", {"dpm_data"}},
    {32, "DPM_PG", {"dpm_pg"}},
    {33, "DPM_PA", {"dpm_pa"}},
    {34, "DPM_REPLICA", {"dpm_replica"}},
    {35, "DPM_PM", {"dpm_pm"}},
    {36, "DPM_SERVER_INCOMPLETE", {"dpm_server_incomplete"}},
    {37, "DPM_DATABASE_INCOMPLETE", {"dpm_database_incomplete"}},
    {38, "DPM_DATA_INCOMPLETE", {"dpm_data_incomplete"}},
    {39, "DPM_PG_INCOMPLETE", {"dpm_pg_incomplete"}},
    {40, "DPM_PA_INCOMPLETE", {"dpm_pa_incomplete"}},
    {41, "DPM_REPLICA_INCOMPLETE", {"dpm_replica_incomplete"}},
    {42, "DPM_PM_INCOMPLETE", {"dpm_pm_incomplete"}},
    {43, "EXCHANGE2010_SERVER", {"exchange2010_server"}},
    {44, "EXCHANGE2010_DATABASE", {"exchange2010_database"}},
    {45, "EXCHANGE2010_SERVER_INCOMPLETE", {"exchange2010_server_incomplete"}},
    {46, "EXCHANGE2010_DATABASE_INCOMPLETE", {"exchange2010_database_incomplete"}},
    {47, "EXCHANGE_MAPI_ARCHIVE_MAILBOX", {"exchange_mapi_archive_mailbox"}},
    {48, "EXCHANGE_MAPI_FOLDER", {"exchange_mapi_folder"}},
    {49, "EXCHANGE_MAPI_MAILBOX", {"exchange_mapi_mailbox"}},
    {50, "EXCHANGE_MAPI_MESSAGE", {"exchange_mapi_message"}},
    {51, "EXCHANGE_MAPI_PUBLIC_FOLDERS", {"exchange_mapi_public_folders"}},
    {52, "EXCHANGE_MAPI_RECIPIENTS", {"exchange_mapi_recipients"}},
    {53, "VSPHERE_GROUP", {"vsphere_group"}},
    {54, "VSPHERE_VM", {"vsphere_vm"}},
    {55, "VSPHERE_VM_TEMPLATE", {"vsphere_vm_template"}},
    {56, "VSPHERE_VM_INCOMPLETE", {"vsphere_vm_incomplete"}},
    {57, "VSPHERE_VM_INACCESSIBLE", {"vsphere_vm_inaccessible"}},
    {58, "VSPHERE_VM_FOLDER", {"vsphere_vm_folder"}},
    {59, "VSPHERE_RESOURCE_POOL", {"vsphere_resource_pool"}},
    {60, "VSPHERE_VMDK", {"vsphere_vmdk"}},
    {61, "SQL_DATABASE_INCOMPLETE", {"sql_database_incomplete"}},
    {62, "VOLUMEIMAGE_VOLUME", {"volumeimage_volume"}},
    {63, "VOLUMEIMAGE_VOLUME_INCOMPLETE", {"volumeimage_volume_incomplete"}},
    {64, "VOLUMEIMAGE_VOLUME_FAILED", {"volumeimage_volume_failed"}},
    {65, "HYPERV_VM", {"hyperv_vm"}},
    {66, "SQL_SERVER", {"sql_server"}},
    {68, "UNSET", {"unset"}},
};
constexpr enumeration::Table kObjectType{kObjectTypeRows, 69, "UNKNOWN"};

std::int32_t ObjectType::from_str(std::string text) {
  return enumeration::FromStr(kObjectType, text);
}
std::string ObjectType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kObjectType, code);
}

constexpr enumeration::Row kSelectorReturnTypeRows[] = {
    {0, "CONTAINERS", {"containers"}},
    {1, "OBJECTS", {"objects"}},
    {2, "ALL", {"all"}},
};
constexpr enumeration::Table kSelectorReturnType{kSelectorReturnTypeRows, 2, "ALL"};

std::int32_t SelectorReturnType::from_str(std::string text) {
  return enumeration::FromStr(kSelectorReturnType, text);
}
std::string SelectorReturnType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kSelectorReturnType, code);
}

constexpr enumeration::Row kObjectAttributeFlagRows[] = {
    {0, "NONBROWSEABLE", {}},
    {1, "NONSELECTABLE", {}},
    {2, "NONSEARCHABLE", {}},
};
constexpr enumeration::Table kObjectAttributeFlag{kObjectAttributeFlagRows, enumeration::kNoFromStr,
                                                  "UNKNOWN"};

std::string ObjectAttributeFlag::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kObjectAttributeFlag, code);
}

constexpr enumeration::Row kNameEncodingRows[] = {
    {0, "UTF8", {"utf8"}},
    {1, "ANSI", {"ansi"}},
};
constexpr enumeration::Table kNameEncoding{kNameEncodingRows, 0, "UTF8"};

std::int32_t NameEncoding::from_str(std::string text) {
  return enumeration::FromStr(kNameEncoding, text);
}
std::string NameEncoding::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kNameEncoding, code);
}

constexpr enumeration::Row kMediaTypeRows[] = {
    {0, "DISK", {"disk"}},
    {1, "TAPE", {"tape"}},
    {2, "VAULT", {"vault"}},
    {3, "SIMULATED", {"simulated"}},
};
constexpr enumeration::Table kMediaType{kMediaTypeRows, 5, "UNKNOWN"};

std::int32_t MediaType::from_str(std::string text) {
  return enumeration::FromStr(kMediaType, text);
}
std::string MediaType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kMediaType, code);
}

constexpr enumeration::Row kSafesetStatusRows[] = {
    {0, "WORK_AREA", {"work_area"}},
    {1, "ONLINE", {"online"}},
    {2, "NEARLINE", {"nearline"}},
    {3, "OFFLINE", {"offline"}},
    {4, "TEMPORARY_ONLINE", {"temporary_online"}},
    {5, "LOCAL", {"local"}},
};
constexpr enumeration::Table kSafesetStatus{kSafesetStatusRows, 7, "UNKNOWN"};

std::int32_t SafesetStatus::from_str(std::string text) {
  return enumeration::FromStr(kSafesetStatus, text);
}
std::string SafesetStatus::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kSafesetStatus, code);
}

constexpr enumeration::Row kCatalogBrowseModeRows[] = {
    {0, "DEFAULT", {}},
    {1, "FILEBASED", {}},
    {2, "OBJECTBASED", {}},
    {3, "APPLICATIONAWAREOBJECTS", {}},
};
constexpr enumeration::Table kCatalogBrowseMode{kCatalogBrowseModeRows, enumeration::kNoFromStr,
                                                "UNKNOWN"};

std::string CatalogBrowseMode::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kCatalogBrowseMode, code);
}

constexpr enumeration::Row kCatalogBrowseViewRows[] = {
    {0, "VM", {}},
    {1, "VMDK", {}},
    {3, "FILES_FOLDERS", {}},
};
constexpr enumeration::Table kCatalogBrowseView{kCatalogBrowseViewRows, enumeration::kNoFromStr,
                                                "UNKNOWN"};

std::string CatalogBrowseView::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kCatalogBrowseView, code);
}

constexpr enumeration::Row kCatalogSearchFieldRows[] = {
    {0, "JobId", {}},
    {1, "FilePath", {}},
    {2, "SafesetEncrypted", {}},
    {3, "BackupDate", {}},
};
constexpr enumeration::Table kCatalogSearchField{kCatalogSearchFieldRows, enumeration::kNoFromStr,
                                                 "UNKNOWN"};

std::string CatalogSearchField::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kCatalogSearchField, code);
}

// One mapping, shared with the browse-object attributes of the catalog files.
std::int32_t BrowseAttributeLevel::from_str(std::string text) {
  return Plugins::BrowseAttributeLevel::from_str(std::move(text));
}
std::string BrowseAttributeLevel::to_str(const std::int32_t& code) {
  return Plugins::BrowseAttributeLevel::to_str(code);
}

constexpr enumeration::Row kSystemStateComponentRows[] = {
    {0, "BOOT_FILES", {"boot_files"}},
    {1, "ACTIVE_DIRECTORY", {"active_directory"}},
    {2, "SYSTEM_VOLUME", {"system_volume"}},
    {3, "CERTIFICATE", {"certificate"}},
    {4, "COM_PLUS", {"com_plus"}},
    {5, "REGISTRY", {"registry"}},
    {6, "SYSTEM_FILES", {"system_files"}},
    {7, "PERFORMANCE_COUNTERS", {"performance_counters"}},
    {8, "CLUSTER", {"cluster"}},
    {9, "IIS_METABASE", {"iis_metabase"}},
};
constexpr enumeration::Table kSystemStateComponent{kSystemStateComponentRows, 11, "UNKNOWN"};

std::int32_t SystemStateComponent::from_str(std::string text) {
  return enumeration::FromStr(kSystemStateComponent, text);
}
std::string SystemStateComponent::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kSystemStateComponent, code);
}

constexpr enumeration::Row kActiveDirectoryStateRows[] = {
    {0, "ACTIVE_DIRECTORY_DOES_NOT_EXIST", {}},
    {1, "ACTIVE_DIRECTORY_ONLINE", {}},
    {2, "ACTIVE_DIRECTORY_OFFLINE", {}},
    {3, "ACTIVE_DIRECTORY_UNKNOWN", {}},
};
constexpr enumeration::Table kActiveDirectoryState{kActiveDirectoryStateRows,
                                                   enumeration::kNoFromStr, "UNKNOWN"};

std::string ActiveDirectoryState::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kActiveDirectoryState, code);
}

constexpr enumeration::Row kSystemStateObjectRows[] = {
    {0, "NETWARE_NDS_UNUSED", {"netware_nds_unused"}},
    {1, "BOOT_FILES", {"boot_files"}},
    {2, "ACTIVE_DIRECTORY", {"ad", "active_directory"}},
    {3, "CERTIFICATE", {"cert_srv", "certificate"}},
    {4, "SYSTEM_VOLUME", {"sysvol", "system_volume"}},
    {5, "SYSTEM_FILES", {"sys_files", "system_files"}},
    {6, "REGISTRY", {"registry"}},
    {7, "CLUSTER", {"clust_srv", "cluster"}},
    {8, "IIS_METABASE", {"iis_metabase"}},
    {9, "COM_PLUS", {"com_plus"}},
    {10, "PERFORMANCE_COUNTERS", {"perf_cntr", "performance_counters"}},
    {12, "SYSTEM_STATE", {"$sysst$", "system_state"}},
};
constexpr enumeration::Table kSystemStateObject{kSystemStateObjectRows, 13, "UNKNOWN"};

std::int32_t SystemStateObject::from_str(std::string text) {
  return enumeration::FromStr(kSystemStateObject, text);
}
std::string SystemStateObject::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kSystemStateObject, code);
}

constexpr enumeration::Row kLiveOptionNameRows[] = {
    {0, "", {"schedule_scripts"}},
    {1, "", {"common_filters"}},
    {3, "", {"system_state"}},
};
constexpr enumeration::Table kLiveOptionName{kLiveOptionNameRows, 4, {}};

std::int32_t LiveOptionName::from_str(std::string text) {
  return enumeration::FromStr(kLiveOptionName, text);
}

}  // namespace vorm
