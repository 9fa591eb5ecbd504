#include "management/enumerations/agent_enumerations.h"

#include "management/enumerations/enumeration_table.h"

namespace vorm {

constexpr enumeration::Row kActivityEventTypeRows[] = {
    {1, "GLOBAL_CONFIG_UPDATED", {"global_config_updated"}},
    {2, "SCHEDULE_UPDATED", {"schedule_updated"}},
    {3, "UPDATE_AVAILABLE", {"update_available"}},
    {100, "JOB_CONFIG_UPDATED", {"job_config_updated"}},
    {101, "JOB_BACKUP", {"job_backup"}},
    {102, "JOB_RESTORE", {"job_restore"}},
};
constexpr enumeration::Table kActivityEventType{kActivityEventTypeRows, 104, "UNKNOWN"};

std::int32_t ActivityEventType::from_str(std::string text) {
  return enumeration::FromStr(kActivityEventType, text);
}
std::string ActivityEventType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kActivityEventType, code);
}

constexpr enumeration::Row kManagementModeRows[] = {
    {0, "READONLY", {"readonly"}},
    {1, "NORMAL", {"normal"}},
    {2, "DESKTOP_RESTRICTED", {"desktop_restricted"}},
};
constexpr enumeration::Table kManagementMode{kManagementModeRows, 1, "NORMAL"};

std::int32_t ManagementMode::from_str(std::string text) {
  return enumeration::FromStr(kManagementMode, text);
}
std::string ManagementMode::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kManagementMode, code);
}

constexpr enumeration::Row kManagementPropertyNameRows[] = {
    {0, "ALLOW_SYSTEM_STATE", {"allow_system_state"}},
    {1, "UPDATE_CHECK_FREQUENCY", {"update_check_frequency"}},
};
constexpr enumeration::Table kManagementPropertyName{kManagementPropertyNameRows, 3, "UNKNOWN"};

std::int32_t ManagementPropertyName::from_str(std::string text) {
  return enumeration::FromStr(kManagementPropertyName, text);
}
std::string ManagementPropertyName::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kManagementPropertyName, code);
}

constexpr enumeration::Row kOnlineStatusRows[] = {
    {0, "OFFLINE", {"offline"}},
    {1, "ONLINE", {"online"}},
};
constexpr enumeration::Table kOnlineStatus{kOnlineStatusRows, 3, "UNKNOWN"};

std::int32_t OnlineStatus::from_str(std::string text) {
  return enumeration::FromStr(kOnlineStatus, text);
}
std::string OnlineStatus::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kOnlineStatus, code);
}

constexpr enumeration::Row kAgentTypeRows[] = {
    {0, "SERVER", {"server"}},
    {1, "DESKTOP", {"desktop"}},
    {2, "ISERIES", {"iseries"}},
    {3, "CLUSTER_HOST", {"cluster_host"}},
    {4, "VIRTUAL_SERVER", {"virtual_server"}},
    {5, "SBE", {"sbe"}},
    {6, "QUESSA_APPLIANCE", {"quessa_appliance"}},
    {7, "VSPHERE_APPLIANCE", {"vsphere_appliance"}},
    {8, "WINDOWS_RECOVERY_AGENT", {"windows_recovery_agent"}},
    {9, "HYPERV_COORDINATOR", {"hyperv_coordinator"}},
    {10, "TOLVIK_AGENT", {"tolvik_agent"}},
    {11, "ZID", {"zid"}},
    {13, "ARCHIVE", {"archive"}},
};
constexpr enumeration::Table kAgentType{kAgentTypeRows, 14, "UNKNOWN"};

std::int32_t AgentType::from_str(std::string text) {
  return enumeration::FromStr(kAgentType, text);
}
std::string AgentType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kAgentType, code);
}

constexpr enumeration::Row kAgentPathTypeRows[] = {
    {0, "", {"program"}},       {1, "", {"global_data"}}, {2, "", {"global_logs"}},
    {3, "", {"global_config"}}, {4, "", {"schedule"}},    {5, "", {"job_data"}},
    {6, "", {"job_workarea"}},  {7, "", {"job_logs"}},    {8, "", {"job_config"}},
};
constexpr enumeration::Table kAgentPathType{kAgentPathTypeRows, 10, {}};

std::int32_t AgentPathType::from_str(std::string text) {
  return enumeration::FromStr(kAgentPathType, text);
}

constexpr enumeration::Row kConnectionModeRows[] = {
    {0, "SSL_ONLY", {"ssl_only"}},
    {2, "PLAIN", {"plain"}},
};
constexpr enumeration::Table kConnectionMode{kConnectionModeRows, 3, "UNKNOWN"};

std::int32_t ConnectionMode::from_str(std::string text) {
  return enumeration::FromStr(kConnectionMode, text);
}
std::string ConnectionMode::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kConnectionMode, code);
}

constexpr enumeration::Row kListenerModeRows[] = {
    {0, "SSL_LOCAL", {"ssl_local_noauth", "ssl_local"}},
    {1, "SSL_AUTH", {"ssl_all_auth", "ssl_auth"}},
    {2, "SSL_LOCAL_AUTH", {"ssl_local_auth"}},
    {3, "PLAIN_LOCAL_AUTH", {"plain_local_auth"}},
    {5, "SSL", {"ssl_all_noauth", "ssl_noauth", "ssl"}},
    {6, "PLAIN", {"plain_all_noauth", "plain_noauth", "plain"}},
    {7, "PLAIN_AUTH", {"plain_all_auth", "plain_auth"}},
    {8, "PLAIN_LOCAL", {"plain_local_noauth", "plain_local"}},
};
constexpr enumeration::Table kListenerMode{kListenerModeRows, 0, "SSL_LOCAL"};

std::int32_t ListenerMode::from_str(std::string text) {
  return enumeration::FromStr(kListenerMode, text);
}
std::string ListenerMode::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kListenerMode, code);
}

constexpr enumeration::Row kAgentFeatureRows[] = {
    {0, "COMPRESSION", {"compression"}},
    {1, "ENCRYPTION", {"encryption"}},
    {2, "LOG_LEVEL", {"log_level"}},
    {3, "SCHEDULE_COMMANDS", {"schedule_commands"}},
    {4, "SCHEDULE_CYCLE", {"schedule_cycle"}},
    {5, "SCHEDULE_CUSTOM_IDENTIFIERS", {"schedule_custom_identifiers"}},
    {6, "SQL_SERVER_BACKUP_TYPE", {"sql_server_backup_type"}},
    {7, "EXCH_BACKUP_TYPE", {"exch_backup_type"}},
    {8, "VAULT_BACKUP_TYPE", {"vault_backup_type"}},
    {9, "AGENT_TIME_ZONE", {"agent_time_zone"}},
    {10, "FULL_UNICODE_SUPPORT", {"full_unicode_support"}},
    {11, "UNICODE_PASSWORD", {"unicode_password"}},
    {12, "CAN_FILTER_LOGS", {"can_filter_logs"}},
    {13, "ENHANCED_SMTP", {"enhanced_smtp"}},
    {14, "JOB_STATUS_ATTRIBUTES", {"job_status_attributes"}},
    {15, "CAN_DISABLE_BANDWIDTH_THROTTLING", {"can_disable_bandwidth_throttling"}},
    {16, "SQL_INSTANCE_LEVEL_SELECTION", {"sql_instance_level_selection"}},
    {17, "THREADED_PERFORMANCE_OPTIONS", {"threaded_performance_options"}},
    {18, "EXCHDR_WITH_FILESYSTEM", {"exchdr_with_filesystem"}},
    {19, "AGENT_MODE", {"agent_mode"}},
    {20, "FILE_SELECTION_WITH_DATASETS", {"file_selection_with_datasets"}},
    {21, "ENHANCED_FOLDER_WILDCARDS", {"enhanced_folder_wildcards"}},
    {22, "ALLOW_SYSTEM_STATE", {"allow_system_state"}},
    {23, "CAN_DELETE_ORACLE_ARCHIVE_LOGS", {"can_delete_oracle_archive_logs"}},
    {24, "BMR_SUPPORTED", {"bmr_supported"}},
    {25, "EXTRA_SCHEDULE_OPTIONS", {"extra_schedule_options"}},
    {26, "SUPPORTED_UPDATE_TYPES", {"supported_update_types"}},
    {27, "WIN2K8_SYSTEM_STATE", {"win2k8_system_state"}},
    {28, "VMWARE_ESX_WITH_VCENTER_SUPPORT", {"vmware_esx_with_vcenter_support"}},
    {29, "SMART_ALTERNATE_RESTORE", {"smart_alternate_restore"}},
    {30, "BACKUP_ONLINE_ARCHIVE_MAILBOX", {"backup_online_archive_mailbox"}},
    {31, "BROWSE_ALTERNATE_SAFESET_LOCATION", {"browse_alternate_safeset_location"}},
    {32, "RESTORE_CATALOG_WITH_PASSWORD", {"restore_catalog_with_password"}},
    {33, "RESTORE_RANDOM_READ", {"restore_random_read"}},
    {34, "AGENT_SUPPORT_SQLVSS_GR", {"agent_support_sqlvss_gr"}},
    {35, "VMWARE_SUPPORT_VM_GR", {"vmware_support_vm_gr"}},
    {36, "VMWARE_SUPPORT_APP_QUIESCENCE", {"vmware_support_app_quiescence"}},
    {37, "CONSISTENT_SIGNATURES", {"consistent_signatures"}},
    {38, "VMWARE_SUPPORT_WRA_WORKFLOW", {"vmware_support_wra_workflow"}},
    {39, "SQL_DATABASE_SELECTION_WILD_CARD", {"sql_database_selection_wild_card"}},
    {40, "IMAGE_SUPPORT_SQL_SERVER_AWARENESS", {"image_support_sql_server_awareness"}},
    {41,
     "IMAGE_SUPPORT_SQL_SERVER_AWARENESS_MOUNT_ONLY",
     {"image_support_sql_server_awareness_mount_only"}},
    {42, "FASTER_SMALLER_COMPRESSION_ONLY", {"faster_smaller_compression_only"}},
    {43, "HALVET", {"halvet"}},
    {44, "DAILY_STATUS_REPORT_EVENTS", {"daily_status_report_events"}},
    {45, "CROSS_UNC_JOBS_SEARCH", {"cross_unc_jobs_search"}},
    {46, "AUTO_UPGRADE", {"auto_upgrade"}},
    {47, "USES_PORTAL_VAULT_SETTINGS", {"uses_portal_vault_settings"}},
    {48, "VMWARE_ALLOWS_VMDK_RESTORE", {"vmware_allows_vmdk_restore"}},
    {49, "VMWARE_INTEGRATED_VCENTER_MANAGEMENT", {"vmware_integrated_vcenter_management"}},
    {50, "AUTOMATIC_UPGRADE", {"automatic_upgrade"}},
    {52, "SYSTEM_STATE", {"system_state"}},
};
constexpr enumeration::Table kAgentFeature{kAgentFeatureRows, 53, "UNKNOWN"};

std::int32_t AgentFeature::from_str(std::string text) {
  return enumeration::FromStr(kAgentFeature, text);
}
std::string AgentFeature::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kAgentFeature, code);
}

}  // namespace vorm
