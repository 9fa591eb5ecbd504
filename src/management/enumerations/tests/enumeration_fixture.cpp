#include "management/enumerations/tests/enumeration_fixture.h"

#include <stdexcept>

#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "patterns/json_handle.h"

namespace vorm::enumeration_tests {

namespace {

const char kEnumerationFixturePath[] =
    OSTRAVEL_SOURCE_DIR "/src/management/enumerations/tests/enumeration_tables.json";

const json_t* FixtureMember(const json_t* object, const char* key) {
  const json_t* value = json_object_get(object, key);
  if (value == nullptr) throw std::runtime_error(std::string("fixture lacks \"") + key + "\"");
  return value;
}

bool FixtureFlag(const json_t* object, const char* key) {
  return json_is_true(FixtureMember(object, key));
}

std::vector<std::string> FixtureStrings(const json_t* array) {
  std::vector<std::string> texts;
  std::size_t i;
  const json_t* item;
  json_array_foreach(array, i, item) texts.emplace_back(json_string_value(item));
  return texts;
}

std::vector<FixtureEnumeration> ReadEnumerationFixture() {
  json_error_t error;
  patterns::Json root(json_load_file(kEnumerationFixturePath, 0, &error));
  if (!root) throw std::runtime_error(std::string("enumeration fixture: ") + error.text);
  std::vector<FixtureEnumeration> all;
  std::size_t i;
  const json_t* item;
  json_array_foreach(FixtureMember(root.get(), "enumerations"), i, item) {
    FixtureEnumeration e;
    e.name = json_string_value(FixtureMember(item, "name"));
    e.fromStr = FixtureFlag(item, "from_str");
    e.toStr = FixtureFlag(item, "to_str");
    e.fromStrList = FixtureFlag(item, "from_str_list");
    e.toStrList = FixtureFlag(item, "to_str_list");
    e.isKnown = FixtureFlag(item, "is_known");
    if (e.fromStr) {
      e.unrecognised =
          static_cast<std::int32_t>(json_integer_value(FixtureMember(item, "unrecognised")));
    }
    if (e.toStr) e.defaultText = json_string_value(FixtureMember(item, "default"));
    if (const json_t* names = json_object_get(item, "names")) e.names = FixtureStrings(names);
    std::size_t j;
    const json_t* row;
    json_array_foreach(FixtureMember(item, "rows"), j, row) {
      FixtureRow r;
      r.code = static_cast<std::int32_t>(json_integer_value(FixtureMember(row, "code")));
      if (e.toStr) r.writes = json_string_value(FixtureMember(row, "writes"));
      if (e.fromStr) r.accepts = FixtureStrings(FixtureMember(row, "accepts"));
      e.rows.push_back(std::move(r));
    }
    all.push_back(std::move(e));
  }
  return all;
}

const EnumerationConverters kEveryEnumeration[] = {
    {.name = "ActivityEventType",
     .fromStr = &vorm::ActivityEventType::from_str,
     .toStr = &vorm::ActivityEventType::to_str},
    {.name = "ManagementMode",
     .fromStr = &vorm::ManagementMode::from_str,
     .toStr = &vorm::ManagementMode::to_str},
    {.name = "ManagementPropertyName",
     .fromStr = &vorm::ManagementPropertyName::from_str,
     .toStr = &vorm::ManagementPropertyName::to_str},
    {.name = "OnlineStatus",
     .fromStr = &vorm::OnlineStatus::from_str,
     .toStr = &vorm::OnlineStatus::to_str},
    {.name = "AgentType", .fromStr = &vorm::AgentType::from_str, .toStr = &vorm::AgentType::to_str},
    {.name = "AgentPathType", .fromStr = &vorm::AgentPathType::from_str},
    {.name = "ConnectionMode",
     .fromStr = &vorm::ConnectionMode::from_str,
     .toStr = &vorm::ConnectionMode::to_str},
    {.name = "ListenerMode",
     .fromStr = &vorm::ListenerMode::from_str,
     .toStr = &vorm::ListenerMode::to_str},
    {.name = "AgentFeature",
     .fromStr = &vorm::AgentFeature::from_str,
     .toStr = &vorm::AgentFeature::to_str},
    {.name = "BackupType",
     .fromStr = &vorm::BackupType::from_str,
     .toStr = &vorm::BackupType::to_str},
    {.name = "CompressionLevel",
     .fromStr = &vorm::CompressionLevel::from_str,
     .toStr = &vorm::CompressionLevel::to_str},
    {.name = "EncryptionMethod",
     .fromStr = &vorm::EncryptionMethod::from_str,
     .toStr = &vorm::EncryptionMethod::to_str,
     .names = &vorm::EncryptionMethod::names},
    {.name = "EncryptionParameterName",
     .fromStr = &vorm::EncryptionParameterName::from_str,
     .toStr = &vorm::EncryptionParameterName::to_str},
    {.name = "PerformanceParameterName",
     .fromStr = &vorm::PerformanceParameterName::from_str,
     .toStr = &vorm::PerformanceParameterName::to_str},
    {.name = "ApplicationBackupOption", .toStr = &vorm::ApplicationBackupOption::to_str},
    {.name = "JobParameterName",
     .fromStr = &vorm::JobParameterName::from_str,
     .toStr = &vorm::JobParameterName::to_str,
     .isKnown = &vorm::JobParameterName::is_known},
    {.name = "JobLogFormat",
     .fromStr = &vorm::JobLogFormat::from_str,
     .toStr = &vorm::JobLogFormat::to_str},
    {.name = "JobLogLevel",
     .fromStr = &vorm::JobLogLevel::from_str,
     .toStr = &vorm::JobLogLevel::to_str,
     .names = &vorm::JobLogLevel::names},
    {.name = "JobOperation",
     .fromStr = &vorm::JobOperation::from_str,
     .toStr = &vorm::JobOperation::to_str},
    {.name = "JobOperationType",
     .fromStr = &vorm::JobOperationType::from_str,
     .toStr = &vorm::JobOperationType::to_str},
    {.name = "JobResult", .fromStr = &vorm::JobResult::from_str, .toStr = &vorm::JobResult::to_str},
    {.name = "JobTrigger",
     .fromStr = &vorm::JobTrigger::from_str,
     .toStr = &vorm::JobTrigger::to_str},
    {.name = "JobType", .fromStr = &vorm::JobType::from_str, .toStr = &vorm::JobType::to_str},
    {.name = "ScheduleLoadState",
     .fromStr = &vorm::ScheduleLoadState::from_str,
     .toStr = &vorm::ScheduleLoadState::to_str},
    {.name = "DataSourceType",
     .fromStr = &vorm::DataSourceType::from_str,
     .toStr = &vorm::DataSourceType::to_str,
     .fromStrList = &vorm::DataSourceType::from_str_list},
    {.name = "DeviceType",
     .fromStr = &vorm::DeviceType::from_str,
     .toStr = &vorm::DeviceType::to_str,
     .fromStrList = &vorm::DeviceType::from_str_list},
    {.name = "BrowseLoadType",
     .fromStr = &vorm::BrowseLoadType::from_str,
     .toStr = &vorm::BrowseLoadType::to_str},
    {.name = "SelectionMode",
     .fromStr = &vorm::SelectionMode::from_str,
     .toStr = &vorm::SelectionMode::to_str},
    {.name = "DateFilterType",
     .fromStr = &vorm::DateFilterType::from_str,
     .toStr = &vorm::DateFilterType::to_str},
    {.name = "FolderMacro",
     .fromStr = &vorm::FolderMacro::from_str,
     .toStr = &vorm::FolderMacro::to_str},
    {.name = "FieldType", .fromStr = &vorm::FieldType::from_str, .toStr = &vorm::FieldType::to_str},
    {.name = "CredentialConsumer",
     .fromStr = &vorm::CredentialConsumer::from_str,
     .toStr = &vorm::CredentialConsumer::to_str},
    {.name = "CredentialMethod",
     .fromStr = &vorm::CredentialMethod::from_str,
     .toStr = &vorm::CredentialMethod::to_str},
    {.name = "CustomObjectId",
     .fromStr = &vorm::CustomObjectId::from_str,
     .toStr = &vorm::CustomObjectId::to_str},
    {.name = "BinaryFormat",
     .fromStr = &vorm::BinaryFormat::from_str,
     .toStr = &vorm::BinaryFormat::to_str},
    {.name = "FileLockAbortOption",
     .fromStr = &vorm::FileLockAbortOption::from_str,
     .toStr = &vorm::FileLockAbortOption::to_str},
    {.name = "CacheFileLocation",
     .fromStr = &vorm::CacheFileLocation::from_str,
     .toStr = &vorm::CacheFileLocation::to_str},
    {.name = "FileLockManagerFeature",
     .fromStr = &vorm::FileLockManagerFeature::from_str,
     .toStr = &vorm::FileLockManagerFeature::to_str,
     .fromStrList = &vorm::FileLockManagerFeature::from_str_list,
     .toStrList = &vorm::FileLockManagerFeature::to_str_list},
    {.name = "LogLevel", .fromStr = &vorm::LogLevel::from_str, .toStr = &vorm::LogLevel::to_str},
    {.name = "LogInfo", .fromStr = &vorm::LogInfo::from_str, .toStr = &vorm::LogInfo::to_str},
    {.name = "LogFilter", .fromStr = &vorm::LogFilter::from_str, .toStr = &vorm::LogFilter::to_str},
    {.name = "LogFormat", .fromStr = &vorm::LogFormat::from_str, .toStr = &vorm::LogFormat::to_str},
    {.name = "LogFileType", .fromStr = &vorm::LogFileType::from_str},
    {.name = "LogFileFilterField",
     .fromStr = &vorm::LogFileFilterField::from_str,
     .toStr = &vorm::LogFileFilterField::to_str},
    {.name = "MailServerType",
     .fromStr = &vorm::MailServerType::from_str,
     .toStr = &vorm::MailServerType::to_str},
    {.name = "MailConnectionMode",
     .fromStr = &vorm::MailConnectionMode::from_str,
     .toStr = &vorm::MailConnectionMode::to_str},
    {.name = "MailAuthenticationMethod",
     .fromStr = &vorm::MailAuthenticationMethod::from_str,
     .toStr = &vorm::MailAuthenticationMethod::to_str},
    {.name = "MailCustomField",
     .fromStr = &vorm::MailCustomField::from_str,
     .toStr = &vorm::MailCustomField::to_str},
    {.name = "AuthenticationServerField",
     .fromStr = &vorm::AuthenticationServerField::from_str,
     .toStr = &vorm::AuthenticationServerField::to_str},
    {.name = "SystemPropertyName",
     .fromStr = &vorm::SystemPropertyName::from_str,
     .toStr = &vorm::SystemPropertyName::to_str},
    {.name = "NotificationCallType",
     .fromStr = &vorm::NotificationCallType::from_str,
     .toStr = &vorm::NotificationCallType::to_str},
    {.name = "ApiName", .fromStr = &vorm::ApiName::from_str, .toStr = &vorm::ApiName::to_str},
    {.name = "ProcessCommand",
     .fromStr = &vorm::ProcessCommand::from_str,
     .toStr = &vorm::ProcessCommand::to_str},
    {.name = "ProcessStatus",
     .fromStr = &vorm::ProcessStatus::from_str,
     .toStr = &vorm::ProcessStatus::to_str},
    {.name = "ObjectStatus",
     .fromStr = &vorm::ObjectStatus::from_str,
     .toStr = &vorm::ObjectStatus::to_str},
    {.name = "OperatorSeverity",
     .fromStr = &vorm::OperatorSeverity::from_str,
     .toStr = &vorm::OperatorSeverity::to_str},
    {.name = "OperatorMessageType",
     .fromStr = &vorm::OperatorMessageType::from_str,
     .toStr = &vorm::OperatorMessageType::to_str},
    {.name = "OperatorChoice",
     .fromStr = &vorm::OperatorChoice::from_str,
     .toStr = &vorm::OperatorChoice::to_str,
     .fromStrList = &vorm::OperatorChoice::from_str_list,
     .toStrList = &vorm::OperatorChoice::to_str_list},
    {.name = "OperatorPromptOption",
     .fromStr = &vorm::OperatorPromptOption::from_str,
     .toStr = &vorm::OperatorPromptOption::to_str,
     .fromStrList = &vorm::OperatorPromptOption::from_str_list,
     .toStrList = &vorm::OperatorPromptOption::to_str_list},
    {.name = "MAPIVerifyType",
     .fromStr = &vorm::MAPIVerifyType::from_str,
     .toStr = &vorm::MAPIVerifyType::to_str},
    {.name = "MAPIVerifyCheck", .toStr = &vorm::MAPIVerifyCheck::to_str},
    {.name = "ScheduleCycleType",
     .fromStr = &vorm::ScheduleCycleType::from_str,
     .toStr = &vorm::ScheduleCycleType::to_str,
     .names = &vorm::ScheduleCycleType::names},
    {.name = "ScheduleOperation",
     .fromStr = &vorm::ScheduleOperation::from_str,
     .toStr = &vorm::ScheduleOperation::to_str,
     .names = &vorm::ScheduleOperation::names},
    {.name = "SchedulerState",
     .fromStr = &vorm::SchedulerState::from_str,
     .toStr = &vorm::SchedulerState::to_str},
    {.name = "ExistingFileAction",
     .fromStr = &vorm::ExistingFileAction::from_str,
     .toStr = &vorm::ExistingFileAction::to_str},
    {.name = "ObjectType",
     .fromStr = &vorm::ObjectType::from_str,
     .toStr = &vorm::ObjectType::to_str},
    {.name = "SelectorReturnType",
     .fromStr = &vorm::SelectorReturnType::from_str,
     .toStr = &vorm::SelectorReturnType::to_str},
    {.name = "ObjectAttributeFlag", .toStr = &vorm::ObjectAttributeFlag::to_str},
    {.name = "NameEncoding",
     .fromStr = &vorm::NameEncoding::from_str,
     .toStr = &vorm::NameEncoding::to_str},
    {.name = "MediaType", .fromStr = &vorm::MediaType::from_str, .toStr = &vorm::MediaType::to_str},
    {.name = "SafesetStatus",
     .fromStr = &vorm::SafesetStatus::from_str,
     .toStr = &vorm::SafesetStatus::to_str},
    {.name = "CatalogBrowseMode", .toStr = &vorm::CatalogBrowseMode::to_str},
    {.name = "CatalogBrowseView", .toStr = &vorm::CatalogBrowseView::to_str},
    {.name = "CatalogSearchField", .toStr = &vorm::CatalogSearchField::to_str},
    {.name = "BrowseAttributeLevel",
     .fromStr = &vorm::BrowseAttributeLevel::from_str,
     .toStr = &vorm::BrowseAttributeLevel::to_str},
    {.name = "SystemStateComponent",
     .fromStr = &vorm::SystemStateComponent::from_str,
     .toStr = &vorm::SystemStateComponent::to_str},
    {.name = "ActiveDirectoryState", .toStr = &vorm::ActiveDirectoryState::to_str},
    {.name = "SystemStateObject",
     .fromStr = &vorm::SystemStateObject::from_str,
     .toStr = &vorm::SystemStateObject::to_str},
    {.name = "LiveOptionName", .fromStr = &vorm::LiveOptionName::from_str},
    {.name = "OsType", .fromStr = &vorm::OsType::from_str, .toStr = &vorm::OsType::to_str},
    {.name = "SystemArchitecture", .toStr = &vorm::SystemArchitecture::to_str},
    {.name = "NodeStatus",
     .fromStr = &vorm::NodeStatus::from_str,
     .toStr = &vorm::NodeStatus::to_str},
    {.name = "GuestAvailability",
     .fromStr = &vorm::GuestAvailability::from_str,
     .toStr = &vorm::GuestAvailability::to_str},
    {.name = "VolumeType",
     .fromStr = &vorm::VolumeType::from_str,
     .toStr = &vorm::VolumeType::to_str},
    {.name = "VirtualServerStatus",
     .fromStr = &vorm::VirtualServerStatus::from_str,
     .toStr = &vorm::VirtualServerStatus::to_str},
    {.name = "VirtualMachineField", .toStr = &vorm::VirtualMachineField::to_str},
    {.name = "VCenterObjectType",
     .fromStr = &vorm::VCenterObjectType::from_str,
     .toStr = &vorm::VCenterObjectType::to_str},
    {.name = "HostConnectionState",
     .fromStr = &vorm::HostConnectionState::from_str,
     .toStr = &vorm::HostConnectionState::to_str},
    {.name = "VSphereRestoreOption", .toStr = &vorm::VSphereRestoreOption::to_str},
    {.name = "HyperVRestoreParameter", .fromStr = &vorm::HyperVRestoreParameter::from_str},
    {.name = "VSphereJobOption",
     .fromStr = &vorm::VSphereJobOption::from_str,
     .toStr = &vorm::VSphereJobOption::to_str},
    {.name = "VolumeImageJobOption",
     .fromStr = &vorm::VolumeImageJobOption::from_str,
     .toStr = &vorm::VolumeImageJobOption::to_str},
    {.name = "VolumeImageMountParameter",
     .fromStr = &vorm::VolumeImageMountParameter::from_str,
     .toStr = &vorm::VolumeImageMountParameter::to_str},
    {.name = "IscsiParameter", .fromStr = &vorm::IscsiParameter::from_str},
    {.name = "LiveFeature",
     .fromStr = &vorm::LiveFeature::from_str,
     .isKnown = &vorm::LiveFeature::is_known},
    {.name = "LiveFeatureStatus", .toStr = &vorm::LiveFeatureStatus::to_str},
    {.name = "UpdateType", .toStr = &vorm::UpdateType::to_str},
    {.name = "UpdateAction",
     .fromStr = &vorm::UpdateAction::from_str,
     .toStr = &vorm::UpdateAction::to_str},
    {.name = "AutoUpgradeStatus",
     .fromStr = &vorm::AutoUpgradeStatus::from_str,
     .toStr = &vorm::AutoUpgradeStatus::to_str},
    {.name = "HashAlgorithm",
     .fromStr = &vorm::HashAlgorithm::from_str,
     .toStr = &vorm::HashAlgorithm::to_str},
};

}  // namespace

const std::vector<FixtureEnumeration>& EnumerationFixture() {
  static const std::vector<FixtureEnumeration> fixture = ReadEnumerationFixture();
  return fixture;
}

const FixtureEnumeration& FixtureFor(std::string_view name) {
  for (const FixtureEnumeration& e : EnumerationFixture()) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no enumeration " + std::string(name) + " in the fixture");
}

std::span<const EnumerationConverters> AllEnumerationConverters() { return kEveryEnumeration; }

const EnumerationConverters* ConvertersFor(std::string_view name) {
  for (const EnumerationConverters& c : kEveryEnumeration) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace vorm::enumeration_tests
