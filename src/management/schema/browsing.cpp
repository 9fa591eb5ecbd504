// Hand-written members of the browsing and safeset classes: the unknown codes
// from construction, and hooks that keep codes and texts in step.

#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "soapH.h"

namespace browsing_codes {

constexpr hw_int32 kUnknownDataSource = 32;
constexpr hw_int32 kUnknownObjectType = 69;
constexpr hw_int32 kUnknownDeviceType = 8;
constexpr hw_int32 kUnknownBackupType = 5;
constexpr hw_int32 kUnknownMediaType = 5;
constexpr hw_int32 kUnknownSafesetStatus = 7;
constexpr hw_int32 kUnknownLoadType = 4;
constexpr unsigned int kDefaultPageSize = 50;

}  // namespace browsing_codes

// ---- agentdata__SafesetEntryInfo ---------------------------------------------

agentdata__SafesetEntryInfo::agentdata__SafesetEntryInfo()
    : safesetId(0),
      dataSource(),
      spec(),
      locationParts(),
      size(0),
      date(),
      type(),
      attributes(),
      customInfo(),
      soap(nullptr),
      dataSourceCode(browsing_codes::kUnknownDataSource),
      typeCode(browsing_codes::kUnknownObjectType) {}

int agentdata__SafesetEntryInfo::set(struct soap*) {
  type = vorm::ObjectType::to_str(typeCode);
  dataSource = vorm::DataSourceType::to_str(dataSourceCode);
  return 0;
}

int agentdata__SafesetEntryInfo::get(struct soap*) {
  typeCode = vorm::ObjectType::from_str(type);
  dataSourceCode = vorm::DataSourceType::from_str(dataSource);
  return 0;
}

// ---- agentdata__DeviceInfo ---------------------------------------------------

agentdata__DeviceInfo::agentdata__DeviceInfo()
    : name(),
      description(),
      type(),
      customInfo(),
      soap(nullptr),
      typeCode(browsing_codes::kUnknownDeviceType) {}

int agentdata__DeviceInfo::set(struct soap*) {
  type = vorm::DeviceType::to_str(typeCode);
  return 0;
}

int agentdata__DeviceInfo::get(struct soap*) {
  typeCode = vorm::DeviceType::from_str(type);
  return 0;
}

// ---- agentdata__ObjectEntryInfo ----------------------------------------------

agentdata__ObjectEntryInfo::agentdata__ObjectEntryInfo()
    : spec(),
      size(0),
      creationDate(),
      modifiedDate(),
      type(),
      browseable(false),
      selectable(false),
      attributes(),
      customInfo(),
      soap(nullptr),
      typeCode(browsing_codes::kUnknownObjectType) {}

int agentdata__ObjectEntryInfo::set(struct soap*) {
  type = vorm::ObjectType::to_str(typeCode);
  return 0;
}

int agentdata__ObjectEntryInfo::get(struct soap*) {
  typeCode = vorm::ObjectType::from_str(type);
  return 0;
}

// ---- agentdata__SafesetInfo --------------------------------------------------

agentdata__SafesetInfo::agentdata__SafesetInfo()
    : safesetId(0),
      copiesNearline(0),
      copiesOnline(0),
      daysNearline(0),
      daysOffline(0),
      daysOnline(0),
      compressed(false),
      encrypted(false),
      backupTime(),
      backupType(),
      expiry(),
      location(),
      mediaType(),
      status(),
      tapeLabel(),
      compressedSize(0),
      deltaSize(0),
      originalSize(0),
      hasCatalog(false),
      customInfo(),
      soap(nullptr),
      backupTypeCode(browsing_codes::kUnknownBackupType),
      mediaTypeCode(browsing_codes::kUnknownMediaType),
      statusCode(browsing_codes::kUnknownSafesetStatus) {}

int agentdata__SafesetInfo::set(struct soap*) {
  backupType = vorm::BackupType::to_str(backupTypeCode);
  status = vorm::SafesetStatus::to_str(statusCode);
  mediaType = vorm::MediaType::to_str(mediaTypeCode);
  return 0;
}

int agentdata__SafesetInfo::get(struct soap*) {
  backupTypeCode = vorm::BackupType::from_str(backupType);
  statusCode = vorm::SafesetStatus::from_str(status);
  mediaTypeCode = vorm::MediaType::from_str(mediaType);
  return 0;
}

// ---- agentdata__ObjectBrowseInfo ---------------------------------------------

agentdata__ObjectBrowseInfo::agentdata__ObjectBrowseInfo()
    : search(false),
      loadType(),
      page(0),
      pageSize(browsing_codes::kDefaultPageSize),
      filters(),
      sortKey(),
      sortDescending(false),
      credentials(),
      jobId(),
      customInfo(),
      soap(nullptr),
      loadTypeCode(browsing_codes::kUnknownLoadType) {}

int agentdata__ObjectBrowseInfo::get(struct soap*) {
  loadTypeCode = vorm::BrowseLoadType::from_str(loadType);
  return 0;
}
