// The documented edge cases and odd spellings, written out literally: the
// names are wire and file names, so each must be exactly as the agent's
// peers spell it.

#include <gtest/gtest.h>

#include <climits>

#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/enumerations/tests/enumeration_fixture.h"

namespace vorm {
namespace {

struct ReadCase {
  const char* enumeration;
  std::int32_t (*fromStr)(std::string);
  const char* text;
  std::int32_t code;
};

TEST(EnumerationEdgeCases, NamesReadAsDocumented) {
  const ReadCase kCases[] = {
      {"ListenerMode", &ListenerMode::from_str, "ssl", 5},
      {"ListenerMode", &ListenerMode::from_str, "ssl_noauth", 5},
      {"ListenerMode", &ListenerMode::from_str, "SSL_ALL_NOAUTH", 5},
      {"ListenerMode", &ListenerMode::from_str, "tls", 0},
      {"OnlineStatus", &OnlineStatus::from_str, "oNLINE", 1},
      {"OnlineStatus", &OnlineStatus::from_str, "onlinex", 3},
      {"AgentFeature", &AgentFeature::from_str, "auto_upgrade", 46},
      {"AgentFeature", &AgentFeature::from_str, "AUTOMATIC_UPGRADE", 50},
      {"AgentFeature", &AgentFeature::from_str, "system_state", 52},
      {"AgentFeature", &AgentFeature::from_str, "halvet", 43},
      {"AgentFeature", &AgentFeature::from_str, "ALLOW_SYSTEM_STATE", 22},
      {"AgentFeature", &AgentFeature::from_str, "unknown", 53},
      {"BackupType", &BackupType::from_str, "Incr", 2},
      {"BackupType", &BackupType::from_str, "TRANSACTIONLOG", 4},
      {"JobType", &JobType::from_str, "sqlserver_70", 5},
      {"JobOperation", &JobOperation::from_str, "other", 255},
      {"JobOperation", &JobOperation::from_str, "restore_app_mount", 26},
      {"JobResult", &JobResult::from_str, "unknown", 0},
      {"JobResult", &JobResult::from_str, "succeeded", 0},
      {"ScheduleLoadState", &ScheduleLoadState::from_str, "", 2},
      {"JobParameterName", &JobParameterName::from_str, "SYSVOLType", 11},
      {"JobParameterName", &JobParameterName::from_str, "ndsrestoreserverdaata_unused", 16},
      {"JobParameterName", &JobParameterName::from_str, "VSPHERE_POWERONVMAFTERRESTORE", 66},
      {"JobParameterName", &JobParameterName::from_str, "usehttps", 54},
      {"JobParameterName", &JobParameterName::from_str, "NDSRestoreServerData_Unused", 88},
      {"DataSourceType", &DataSourceType::from_str, "map_file", 26},
      {"DataSourceType", &DataSourceType::from_str, "SQLSERVER_70", 9},
      {"FileLockAbortOption", &FileLockAbortOption::from_str, "Log And Halt", 1},
      {"FileLockAbortOption", &FileLockAbortOption::from_str, "log  and halt", 3},
      {"FileLockAbortOption", &FileLockAbortOption::from_str, "log and continue", 0},
      {"CacheFileLocation", &CacheFileLocation::from_str, "$WYVAGENTDIR$", 0},
      {"CacheFileLocation", &CacheFileLocation::from_str, "$WyvAutoDir$", 1},
      {"CacheFileLocation", &CacheFileLocation::from_str, "wyvagentdir", 3},
      {"CustomObjectId", &CustomObjectId::from_str, "XSD__BASE64BINARY", 3},
      {"LogLevel", &LogLevel::from_str, "Debug", 5},
      {"LogLevel", &LogLevel::from_str, "debug ", 3},
      {"MailAuthenticationMethod", &MailAuthenticationMethod::from_str, "digestmd5", 6},
      {"MailAuthenticationMethod", &MailAuthenticationMethod::from_str, "", 0},
      {"NotificationCallType", &NotificationCallType::from_str, "UNKNOWN", 20},
      {"NotificationCallType", &NotificationCallType::from_str, "job_status_xml", 18},
      {"ApiName", &ApiName::from_str, "UNKNOWN", 3},
      {"SystemPropertyName", &SystemPropertyName::from_str, "ApplianceManagementConsoleURL", 4},
      {"OperatorChoice", &OperatorChoice::from_str, "Yes To All", 3},
      {"OperatorChoice", &OperatorChoice::from_str, "YES_TO_ALL", 3},
      {"OperatorChoice", &OperatorChoice::from_str, "yes-to-all", 23},
      {"OperatorChoice", &OperatorChoice::from_str, "reboot later", 11},
      {"ScheduleOperation", &ScheduleOperation::from_str, "SYNCH", 1},
      {"ScheduleOperation", &ScheduleOperation::from_str, "sync", 3},
      {"ProcessCommand", &ProcessCommand::from_str, "sync", 2},
      {"ProcessCommand", &ProcessCommand::from_str, "synch", 7},
      {"ExistingFileAction", &ExistingFileAction::from_str, "replace", 6},
      {"SchedulerState", &SchedulerState::from_str, "", 0},
      {"MAPIVerifyType", &MAPIVerifyType::from_str, "PROFILE", 0},
      {"ObjectType", &ObjectType::from_str, "HYPERV_VM", 65},
      {"ObjectType", &ObjectType::from_str, "unset", 68},
      {"ObjectType", &ObjectType::from_str, "unknown", 69},
      {"SystemStateObject", &SystemStateObject::from_str, "ad", 2},
      {"SystemStateObject", &SystemStateObject::from_str, "$SYSST$", 12},
      {"SystemStateObject", &SystemStateObject::from_str, "registry", 6},
      {"SystemStateComponent", &SystemStateComponent::from_str, "registry", 5},
      {"BrowseAttributeLevel", &BrowseAttributeLevel::from_str, "Plugin", 1},
      {"SelectorReturnType", &SelectorReturnType::from_str, "", 2},
      {"NameEncoding", &NameEncoding::from_str, "utf-8", 0},
      {"LiveOptionName", &LiveOptionName::from_str, "System_State", 3},
      {"OsType", &OsType::from_str, "Windows_2012_R2", 21},
      {"OsType", &OsType::from_str, "windows_2019", 24},
      {"NodeStatus", &NodeStatus::from_str, "down", 1},
      {"VCenterObjectType", &VCenterObjectType::from_str, "vCenter", 8},
      {"VSphereJobOption", &VSphereJobOption::from_str, "EnableApplicationAwareness", 1},
      {"VSphereJobOption", &VSphereJobOption::from_str, "enable_application_awareness", 3},
      {"LiveFeature", &LiveFeature::from_str, "LIVE_FEATURE_CBFS_MOUNT", 0},
      {"LiveFeature", &LiveFeature::from_str, "", 6},
      {"AutoUpgradeStatus", &AutoUpgradeStatus::from_str, "rebooting", 0},
      {"HashAlgorithm", &HashAlgorithm::from_str, "sha-256", 3},
      {"ConnectionMode", &ConnectionMode::from_str, "tls", 3},
      {"EncryptionMethod", &EncryptionMethod::from_str, "aes-256", 10},
  };
  for (const ReadCase& c : kCases) {
    EXPECT_EQ(c.fromStr(c.text), c.code) << c.enumeration << " \"" << c.text << '"';
  }
}

struct WriteCase {
  const char* enumeration;
  std::string (*toStr)(const std::int32_t&);
  std::int32_t code;
  const char* text;
};

TEST(EnumerationEdgeCases, CodesWriteAsDocumented) {
  const WriteCase kCases[] = {
      {"ListenerMode", &ListenerMode::to_str, 5, "SSL"},
      {"ListenerMode", &ListenerMode::to_str, 0, "SSL_LOCAL"},
      {"ListenerMode", &ListenerMode::to_str, 4, "SSL_LOCAL"},
      {"ActivityEventType", &ActivityEventType::to_str, 0, "UNKNOWN"},
      {"ActivityEventType", &ActivityEventType::to_str, 4, "UNKNOWN"},
      {"ActivityEventType", &ActivityEventType::to_str, 103, "UNKNOWN"},
      {"ActivityEventType", &ActivityEventType::to_str, 104, "UNKNOWN"},
      {"ActivityEventType", &ActivityEventType::to_str, -1, "UNKNOWN"},
      {"ActivityEventType", &ActivityEventType::to_str, 102, "JOB_RESTORE"},
      {"ManagementMode", &ManagementMode::to_str, 7, "NORMAL"},
      {"AgentFeature", &AgentFeature::to_str, 46, "AUTO_UPGRADE"},
      {"AgentFeature", &AgentFeature::to_str, 50, "AUTOMATIC_UPGRADE"},
      {"AgentFeature", &AgentFeature::to_str, 51, "UNKNOWN"},
      {"AgentFeature", &AgentFeature::to_str, 52, "SYSTEM_STATE"},
      {"AgentFeature", &AgentFeature::to_str, 34, "AGENT_SUPPORT_SQLVSS_GR"},
      {"BackupType", &BackupType::to_str, 0, "UNKNOWN"},
      {"BackupType", &BackupType::to_str, 2, "INCREMENTAL"},
      {"JobOperation", &JobOperation::to_str, 24, "UNKNOWN"},
      {"JobOperation", &JobOperation::to_str, 255, "OTHER"},
      {"JobResult", &JobResult::to_str, 10, "UNKNOWN"},
      {"ScheduleLoadState", &ScheduleLoadState::to_str, -1, "NOT_LOADED"},
      {"JobParameterName", &JobParameterName::to_str, 11, "SYSVOLType"},
      {"JobParameterName", &JobParameterName::to_str, 16, "NDSRestoreServerDaata_Unused"},
      {"JobParameterName", &JobParameterName::to_str, 66, "vSphere_PowerOnVMAfterRestore"},
      {"JobParameterName", &JobParameterName::to_str, 86, "VolumeImage_RestoreLogTo"},
      {"JobParameterName", &JobParameterName::to_str, 87, "UNKNOWN"},
      {"ApplicationBackupOption", &ApplicationBackupOption::to_str, 0, "ValidateExchangeDB"},
      {"EncryptionParameterName", &EncryptionParameterName::to_str, 0, "EncryptionPasswordHint"},
      {"DataSourceType", &DataSourceType::to_str, 25, "UNKNOWN"},
      {"FileLockAbortOption", &FileLockAbortOption::to_str, 1, "LOG_AND_ABORT"},
      {"CustomObjectId", &CustomObjectId::to_str, 3, "xsd__base64Binary"},
      {"CustomObjectId", &CustomObjectId::to_str, 13, "vCenterCluster"},
      {"LogLevel", &LogLevel::to_str, 4, "INFO"},
      {"MailAuthenticationMethod", &MailAuthenticationMethod::to_str, 5, "AUTOMATIC"},
      {"MailAuthenticationMethod", &MailAuthenticationMethod::to_str, -1, "AUTOMATIC"},
      {"NotificationCallType", &NotificationCallType::to_str, 17, "UNKNOWN"},
      {"LogFilter", &LogFilter::to_str, 9, "NONE"},
      {"LogFormat", &LogFormat::to_str, 9, "TEXT"},
      {"LogInfo", &LogInfo::to_str, 9, "CHANGE_EXECUTE"},
      {"MailServerType", &MailServerType::to_str, 9, "SMTP"},
      {"MailConnectionMode", &MailConnectionMode::to_str, 9, "PLAIN"},
      {"OperatorChoice", &OperatorChoice::to_str, 3, "YES_TO_ALL"},
      {"ScheduleOperation", &ScheduleOperation::to_str, 1, "CUSTOM"},
      {"ScheduleOperation", &ScheduleOperation::to_str, 2, "UNKNOWN"},
      {"ExistingFileAction", &ExistingFileAction::to_str, 5, "UNSET"},
      {"SchedulerState", &SchedulerState::to_str, 2, "ACTIVE"},
      {"MAPIVerifyCheck", &MAPIVerifyCheck::to_str, 5, "UNKNOWN"},
      {"ObjectType", &ObjectType::to_str, 0, "FILE"},
      {"ObjectType", &ObjectType::to_str, 43, "EXCHANGE2010_SERVER"},
      {"ObjectType", &ObjectType::to_str, 67, "UNKNOWN"},
      {"SystemStateObject", &SystemStateObject::to_str, 2, "ACTIVE_DIRECTORY"},
      {"SystemStateObject", &SystemStateObject::to_str, 11, "UNKNOWN"},
      {"BrowseAttributeLevel", &BrowseAttributeLevel::to_str, 1, "Plugin"},
      {"CatalogSearchField", &CatalogSearchField::to_str, 2, "SafesetEncrypted"},
      {"CatalogBrowseView", &CatalogBrowseView::to_str, 2, "UNKNOWN"},
      {"CatalogBrowseView", &CatalogBrowseView::to_str, 3, "FILES_FOLDERS"},
      {"NameEncoding", &NameEncoding::to_str, 5, "UTF8"},
      {"NodeStatus", &NodeStatus::to_str, 2, "OFFLINE"},
      {"SystemArchitecture", &SystemArchitecture::to_str, 1, "x86_64"},
      {"SystemArchitecture", &SystemArchitecture::to_str, 2, "UNKNOWN"},
      {"VirtualMachineField", &VirtualMachineField::to_str, 0, "VirtualMachineId"},
      {"VCenterObjectType", &VCenterObjectType::to_str, 2, "HostSystem"},
      {"VCenterObjectType", &VCenterObjectType::to_str, 4, "Resourcepool"},
      {"VCenterObjectType", &VCenterObjectType::to_str, 8, "vCenter"},
      {"VSphereJobOption", &VSphereJobOption::to_str, 1, "EnableApplicationAwareness"},
      {"VolumeImageMountParameter", &VolumeImageMountParameter::to_str, 9,
       "SafesetReadCacheBlockSize"},
      {"UpdateType", &UpdateType::to_str, 3, "UNKNOWN"},
      {"UpdateType", &UpdateType::to_str, 4, "INSTALL_PATCH"},
      {"OsType", &OsType::to_str, 24, "UNKNOWN"},
      {"HashAlgorithm", &HashAlgorithm::to_str, INT32_MIN, "UNKNOWN"},
  };
  for (const WriteCase& c : kCases) {
    EXPECT_EQ(c.toStr(c.code), c.text) << c.enumeration << " " << c.code;
  }
}

TEST(EnumerationEdgeCases, ListFormsAndNameLists) {
  EXPECT_EQ(OperatorChoice::from_str_list({"ok", "okay", "CANCEL"}),
            (std::vector<std::int32_t>{0, 23, 1}));
  EXPECT_EQ(OperatorPromptOption::to_str_list({3, 4, 0}),
            (std::vector<std::string>{"DEFERRABLE", "UNKNOWN", "PARANOID_PROMPT"}));
  EXPECT_EQ(DataSourceType::from_str_list({"vsphere", "vmware esx", "hyperv"}),
            (std::vector<std::int32_t>{19, 32, 22}));
  EXPECT_TRUE(DataSourceType::from_str_list({}).empty());
  EXPECT_EQ(FileLockManagerFeature::to_str_list({3, 1, 9}),
            (std::vector<std::string>{"QUIESCENT_WAIT", "CACHE_LOCATION", "UNKNOWN"}));
  EXPECT_EQ(OperatorChoice::to_str_adaptor{}(10), "REBOOT_NOW");

  EXPECT_EQ(EncryptionMethod::names(), (std::vector<std::string>{"NONE", "AES256"}));
  EXPECT_EQ(JobLogLevel::names(),
            (std::vector<std::string>{"NONE", "FILES", "DIRECTORIES", "SUMMARY"}));
  EXPECT_EQ(ScheduleCycleType::names(), (std::vector<std::string>{"WEEKLY", "MONTHLY", "CUSTOM"}));
  EXPECT_EQ(ScheduleOperation::names(), (std::vector<std::string>{"BACKUP", "CUSTOM"}));
}

TEST(EnumerationEdgeCases, ProseListsHaveTheirDocumentedShape) {
  // Codes 0-50, then 52; 87 dense job parameter names; object types 0-66, then 68.
  for (std::int32_t code = 0; code <= 52; ++code) {
    EXPECT_EQ(AgentFeature::to_str(code) == "UNKNOWN", code == 51) << code;
  }
  for (std::int32_t code = 0; code <= 87; ++code) {
    EXPECT_EQ(JobParameterName::to_str(code) == "UNKNOWN", code == 87) << code;
  }
  for (std::int32_t code = 0; code <= 69; ++code) {
    EXPECT_EQ(ObjectType::to_str(code) == "UNKNOWN", code == 67 || code == 69) << code;
  }
  // The feature names are written as the accepted names in capitals.
  for (std::int32_t code = 0; code <= 52; ++code) {
    if (code == 51) continue;
    std::string written = AgentFeature::to_str(code);
    EXPECT_EQ(AgentFeature::from_str(written), code) << written;
  }
}

TEST(EnumerationEdgeCases, JobParameterNameIsKnownForExactlyTheListedNames) {
  const enumeration_tests::FixtureEnumeration& fixture =
      enumeration_tests::FixtureFor("JobParameterName");
  ASSERT_EQ(fixture.rows.size(), 87u);
  for (const enumeration_tests::FixtureRow& row : fixture.rows) {
    const std::string& name = row.writes;
    EXPECT_TRUE(JobParameterName::is_known(name)) << name;
    EXPECT_FALSE(JobParameterName::is_known(name.substr(0, name.size() - 1))) << name;
    EXPECT_FALSE(JobParameterName::is_known(name.substr(1))) << name;
    EXPECT_FALSE(JobParameterName::is_known(name + "s")) << name;
    EXPECT_FALSE(JobParameterName::is_known("_" + name)) << name;
  }
  EXPECT_FALSE(JobParameterName::is_known(""));
}

TEST(EnumerationEdgeCases, LiveFeatureIsKnownExactlyWhenFromStrNamesAFeature) {
  const std::string kTexts[] = {"live_feature_cbfs_mount",
                                "LIVE_FEATURE_VRA_MOUNT",
                                "Live_Feature_Exchange_MAPI_Restore_To_Server",
                                "live_feature_exchange_mapi_restore_to_file_ansi",
                                "live_feature_volume_image_plugin_mount",
                                "live_feature_volume_image_plugin_mount ",
                                "live_feature_exchange_mapi_restore_to_file",
                                "live_feature_status_available",
                                "",
                                "live_feature_cbfs_mount\n"};
  int known = 0;
  for (const std::string& text : kTexts) {
    const std::int32_t code = LiveFeature::from_str(text);
    EXPECT_EQ(LiveFeature::is_known(text), code >= 0 && code <= 4) << '"' << text << '"';
    known += LiveFeature::is_known(text) ? 1 : 0;
  }
  EXPECT_EQ(known, 5);
}

}  // namespace
}  // namespace vorm
