#include "management/enumerations/system_enumerations.h"

#include "management/enumerations/enumeration_table.h"

namespace vorm {

constexpr enumeration::Row kOsTypeRows[] = {
    {0, "NETWARE", {"netware"}},
    {1, "AIX", {"aix"}},
    {2, "HPUX", {"hpux"}},
    {3, "SOLARIS", {"solaris"}},
    {4, "LINUX", {"linux"}},
    {5, "MAC_OSX", {"mac_osx"}},
    {6, "FREEBSD", {"freebsd"}},
    {7, "OPENBSD", {"openbsd"}},
    {8, "WINDOWS_9X", {"windows_9x"}},
    {9, "WINDOWS_NT", {"windows_nt"}},
    {10, "WINDOWS_2000", {"windows_2000"}},
    {11, "WINDOWS_XP", {"windows_xp"}},
    {12, "WINDOWS_2003", {"windows_2003"}},
    {13, "WINDOWS_VISTA", {"windows_vista"}},
    {14, "WINDOWS_2008", {"windows_2008"}},
    {15, "ISERIES", {"iseries"}},
    {16, "WINDOWS_7", {"windows_7"}},
    {17, "WINDOWS_2008_R2", {"windows_2008_r2"}},
    {18, "WINDOWS_8", {"windows_8"}},
    {19, "WINDOWS_2012", {"windows_2012"}},
    {20, "WINDOWS_8_1", {"windows_8_1"}},
    {21, "WINDOWS_2012_R2", {"windows_2012_r2"}},
    {22, "WINDOWS_10", {"windows_10"}},
    {23, "WINDOWS_2016", {"windows_2016"}},
    {24, "UNKNOWN", {"unknown"}},
};
constexpr enumeration::Table kOsType{kOsTypeRows, 24, "UNKNOWN"};

std::int32_t OsType::from_str(std::string text) { return enumeration::FromStr(kOsType, text); }
std::string OsType::to_str(const std::int32_t& code) { return enumeration::ToStr(kOsType, code); }

constexpr enumeration::Row kSystemArchitectureRows[] = {
    {0, "x86", {}},         {1, "x86_64", {}},      {3, "Power_32bit", {}},
    {4, "Power_64bit", {}}, {5, "SPARC_32bit", {}}, {6, "PARISC_32bit", {}},
};
constexpr enumeration::Table kSystemArchitecture{kSystemArchitectureRows, enumeration::kNoFromStr,
                                                 "UNKNOWN"};

std::string SystemArchitecture::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kSystemArchitecture, code);
}

constexpr enumeration::Row kNodeStatusRows[] = {
    {0, "ONLINE", {"online"}},
    {1, "OFFLINE", {"offline"}},
};
constexpr enumeration::Table kNodeStatus{kNodeStatusRows, 1, "OFFLINE"};

std::int32_t NodeStatus::from_str(std::string text) {
  return enumeration::FromStr(kNodeStatus, text);
}
std::string NodeStatus::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kNodeStatus, code);
}

constexpr enumeration::Row kGuestAvailabilityRows[] = {
    {0, "ONLINE", {"online"}},
    {1, "OFFLINE", {"offline"}},
    {2, "UNKNOWN", {"unknown"}},
};
constexpr enumeration::Table kGuestAvailability{kGuestAvailabilityRows, 2, "UNKNOWN"};

std::int32_t GuestAvailability::from_str(std::string text) {
  return enumeration::FromStr(kGuestAvailability, text);
}
std::string GuestAvailability::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kGuestAvailability, code);
}

constexpr enumeration::Row kVolumeTypeRows[] = {
    {0, "LOCAL_VOLUME", {"local_volume"}},
    {1, "CLUSTER_SHARED_VOLUME", {"cluster_shared_volume"}},
};
constexpr enumeration::Table kVolumeType{kVolumeTypeRows, 3, "UNKNOWN"};

std::int32_t VolumeType::from_str(std::string text) {
  return enumeration::FromStr(kVolumeType, text);
}
std::string VolumeType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kVolumeType, code);
}

constexpr enumeration::Row kVirtualServerStatusRows[] = {
    {0, "ALL", {"all"}},
    {1, "AVAILABLE", {"available"}},
    {2, "REGISTERED", {"registered"}},
    {3, "UNREGISTERED", {"unregistered"}},
    {4, "UNCONFIGURED", {"unconfigured"}},
};
constexpr enumeration::Table kVirtualServerStatus{kVirtualServerStatusRows, 6, "UNKNOWN"};

std::int32_t VirtualServerStatus::from_str(std::string text) {
  return enumeration::FromStr(kVirtualServerStatus, text);
}
std::string VirtualServerStatus::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kVirtualServerStatus, code);
}

constexpr enumeration::Row kVirtualMachineFieldRows[] = {
    {0, "VirtualMachineId", {}},
};
constexpr enumeration::Table kVirtualMachineField{kVirtualMachineFieldRows, enumeration::kNoFromStr,
                                                  "UNKNOWN"};

std::string VirtualMachineField::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kVirtualMachineField, code);
}

constexpr enumeration::Row kVCenterObjectTypeRows[] = {
    {0, "Datacenter", {"datacenter"}},
    {1, "ClusterComputeResource", {"clustercomputeresource"}},
    {2, "HostSystem", {"hostsystem"}},
    {3, "Folder", {"folder"}},
    {4, "Resourcepool", {"resourcepool"}},
    {5, "VirtualApp", {"virtualapp"}},
    {6, "Template", {"template"}},
    {7, "Virtualmachine", {"virtualmachine"}},
    {8, "vCenter", {"vcenter"}},
    {9, "Datastore", {"datastore"}},
};
constexpr enumeration::Table kVCenterObjectType{kVCenterObjectTypeRows, 11, "UNKNOWN"};

std::int32_t VCenterObjectType::from_str(std::string text) {
  return enumeration::FromStr(kVCenterObjectType, text);
}
std::string VCenterObjectType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kVCenterObjectType, code);
}

constexpr enumeration::Row kHostConnectionStateRows[] = {
    {0, "CONNECTED", {"connected"}},
    {1, "DISCONNECTED", {"disconnected"}},
    {2, "NOT_RESPONDING", {"not_responding"}},
};
constexpr enumeration::Table kHostConnectionState{kHostConnectionStateRows, 4, "UNKNOWN"};

std::int32_t HostConnectionState::from_str(std::string text) {
  return enumeration::FromStr(kHostConnectionState, text);
}
std::string HostConnectionState::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kHostConnectionState, code);
}

constexpr enumeration::Row kVSphereRestoreOptionRows[] = {
    {0, "HOST", {}},
    {1, "DATASTORES", {}},
    {2, "DISK_PROVISIONING", {}},
    {3, "RECOVERY_APPLIANCE_TYPE", {}},
};
constexpr enumeration::Table kVSphereRestoreOption{kVSphereRestoreOptionRows,
                                                   enumeration::kNoFromStr, "UNKNOWN"};

std::string VSphereRestoreOption::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kVSphereRestoreOption, code);
}

constexpr enumeration::Row kHyperVRestoreParameterRows[] = {
    {0, "", {"virtualmachine"}},    {1, "", {"configurationfolder"}},
    {2, "", {"snapshotfolder"}},    {3, "", {"pagingfolder"}},
    {4, "", {"diskfolder"}},        {5, "", {"newvmid"}},
    {6, "", {"startvm"}},           {7, "", {"vmname"}},
    {8, "", {"connectvirtualnic"}}, {9, "", {"configurationvolume"}},
    {10, "", {"snapshotvolume"}},   {11, "", {"pagingvolume"}},
    {12, "", {"diskvolume"}},
};
constexpr enumeration::Table kHyperVRestoreParameter{kHyperVRestoreParameterRows, 14, {}};

std::int32_t HyperVRestoreParameter::from_str(std::string text) {
  return enumeration::FromStr(kHyperVRestoreParameter, text);
}

constexpr enumeration::Row kVSphereJobOptionRows[] = {
    {0, "ENABLE_CBT", {"enable_cbt"}},
    {1, "EnableApplicationAwareness", {"enableapplicationawareness"}},
};
constexpr enumeration::Table kVSphereJobOption{kVSphereJobOptionRows, 3, "UNKNOWN"};

std::int32_t VSphereJobOption::from_str(std::string text) {
  return enumeration::FromStr(kVSphereJobOption, text);
}
std::string VSphereJobOption::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kVSphereJobOption, code);
}

constexpr enumeration::Row kVolumeImageJobOptionRows[] = {
    {0, "ENABLE_SQL_SERVER_AWARENESS", {"enable_sql_server_awareness"}},
};
constexpr enumeration::Table kVolumeImageJobOption{kVolumeImageJobOptionRows, 2, "UNKNOWN"};

std::int32_t VolumeImageJobOption::from_str(std::string text) {
  return enumeration::FromStr(kVolumeImageJobOption, text);
}
std::string VolumeImageJobOption::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kVolumeImageJobOption, code);
}

constexpr enumeration::Row kVolumeImageMountParameterRows[] = {
    {0, "MountPoint", {"mountpoint"}},
    {1, "ImageFile", {"imagefile"}},
    {2, "MountTimeout", {"mounttimeout"}},
    {3, "ShareUser", {"shareuser"}},
    {4, "SharePassword", {"sharepassword"}},
    {5, "SharePath", {"sharepath"}},
    {6, "PartitionTypeList", {"partitiontypelist"}},
    {7, "LocalMount", {"localmount"}},
    {8, "MountedVolumes", {"mountedvolumes"}},
    {9, "SafesetReadCacheBlockSize", {"safesetreadcacheblocksize"}},
    {10, "SafesetReadCacheSize", {"safesetreadcachesize"}},
};
constexpr enumeration::Table kVolumeImageMountParameter{kVolumeImageMountParameterRows, 12,
                                                        "UNKNOWN"};

std::int32_t VolumeImageMountParameter::from_str(std::string text) {
  return enumeration::FromStr(kVolumeImageMountParameter, text);
}
std::string VolumeImageMountParameter::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kVolumeImageMountParameter, code);
}

constexpr enumeration::Row kIscsiParameterRows[] = {
    {0, "", {"iscsiinitiatorslist"}},
};
constexpr enumeration::Table kIscsiParameter{kIscsiParameterRows, 2, {}};

std::int32_t IscsiParameter::from_str(std::string text) {
  return enumeration::FromStr(kIscsiParameter, text);
}

constexpr enumeration::Row kLiveFeatureRows[] = {
    {0, "", {"live_feature_cbfs_mount"}},
    {1, "", {"live_feature_vra_mount"}},
    {2, "", {"live_feature_exchange_mapi_restore_to_server"}},
    {3, "", {"live_feature_exchange_mapi_restore_to_file_ansi"}},
    {4, "", {"live_feature_volume_image_plugin_mount"}},
};
constexpr enumeration::Table kLiveFeature{kLiveFeatureRows, 6, {}};

std::int32_t LiveFeature::from_str(std::string text) {
  return enumeration::FromStr(kLiveFeature, text);
}
bool LiveFeature::is_known(std::string text) { return enumeration::IsKnown(kLiveFeature, text); }

constexpr enumeration::Row kLiveFeatureStatusRows[] = {
    {0, "LIVE_FEATURE_STATUS_AVAILABLE", {}},
    {1, "LIVE_FEATURE_STATUS_NOT_AVAILABLE", {}},
    {2, "LIVE_FEATURE_STATUS_NOT_SUPPORTED", {}},
    {3, "LIVE_FEATURE_STATUS_REBOOT_REQUIRED", {}},
};
constexpr enumeration::Table kLiveFeatureStatus{kLiveFeatureStatusRows, enumeration::kNoFromStr,
                                                "UNKNOWN"};

std::string LiveFeatureStatus::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kLiveFeatureStatus, code);
}

constexpr enumeration::Row kUpdateTypeRows[] = {
    {0, "NOTIFICATION", {}},
    {1, "DOWNLOAD_KIT", {}},
    {2, "INSTALL_KIT", {}},
    {4, "INSTALL_PATCH", {}},
};
constexpr enumeration::Table kUpdateType{kUpdateTypeRows, enumeration::kNoFromStr, "UNKNOWN"};

std::string UpdateType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kUpdateType, code);
}

constexpr enumeration::Row kUpdateActionRows[] = {
    {0, "NOTIFY_USER", {"notify_user"}},
    {1, "DOWNLOAD_UPDATE", {"download_update"}},
    {2, "INSTALL_UPDATE", {"install_update"}},
};
constexpr enumeration::Table kUpdateAction{kUpdateActionRows, 4, "UNKNOWN"};

std::int32_t UpdateAction::from_str(std::string text) {
  return enumeration::FromStr(kUpdateAction, text);
}
std::string UpdateAction::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kUpdateAction, code);
}

constexpr enumeration::Row kAutoUpgradeStatusRows[] = {
    {0, "UNKNOWN", {"unknown"}},
    {1, "FINAL_COMPLETED", {"final_completed"}},
    {2, "FINAL_CANCELLED", {"final_cancelled"}},
    {3, "FINAL_FAILED", {"final_failed"}},
    {4, "DOWNLOAD_FAILED", {"download_failed"}},
    {5, "DOWNLOAD_COMPLETED", {"download_completed"}},
    {6, "UPGRADE_FAILED", {"upgrade_failed"}},
    {7, "INVALID_URL", {"invalid_url"}},
    {8, "CORRUPTED_KIT", {"corrupted_kit"}},
    {9, "AGENT_ACTIVE", {"agent_active"}},
    {10, "FAILED_TO_START_UPGRADE", {"failed_to_start_upgrade"}},
    {11, "FINAL_FAILED_PENDING_REBOOT", {"final_failed_pending_reboot"}},
    {12, "SUCCEEDED_PENDING_REBOOT", {"succeeded_pending_reboot"}},
    {13, "PROCESSOR_IS_BUSY", {"processor_is_busy"}},
    {14, "UPGRADE_ATTEMPT_STARTED", {"upgrade_attempt_started"}},
    {15, "AUTO_UPGRADE_DISABLED", {"auto_upgrade_disabled"}},
    {16, "FINAL_NO_UPGRADE_AVAILABLE", {"final_no_upgrade_available"}},
    {17, "CERTIFICATE_VERIFICATION_FAILED", {"certificate_verification_failed"}},
};
constexpr enumeration::Table kAutoUpgradeStatus{kAutoUpgradeStatusRows, 0, "UNKNOWN"};

std::int32_t AutoUpgradeStatus::from_str(std::string text) {
  return enumeration::FromStr(kAutoUpgradeStatus, text);
}
std::string AutoUpgradeStatus::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kAutoUpgradeStatus, code);
}

constexpr enumeration::Row kHashAlgorithmRows[] = {
    {0, "SHA1", {"sha1"}},
    {1, "SHA256", {"sha256"}},
};
constexpr enumeration::Table kHashAlgorithm{kHashAlgorithmRows, 3, "UNKNOWN"};

std::int32_t HashAlgorithm::from_str(std::string text) {
  return enumeration::FromStr(kHashAlgorithm, text);
}
std::string HashAlgorithm::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kHashAlgorithm, code);
}

}  // namespace vorm
