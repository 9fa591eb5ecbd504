#include "agent/browse/file_system_readers.h"

#include <stdexcept>
#include <utility>

#include "agent/browse/feature_manager.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "csl/disk_records.h"
#include "csl/v_date_time.h"
#include "disk/device_client.h"
#include "disk/disk_search.h"
#include "ovccl/encoding.h"
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"

namespace vorm {
namespace fs_reading {

constexpr int32_t kUncFile = 1;
constexpr int32_t kNfsFile = 2;
constexpr int32_t kMapFile = 26;
constexpr int32_t kReturnObjects = 1;
constexpr int32_t kReturnAll = 2;
constexpr int32_t kConsumerLocalSystem = 0;
constexpr int32_t kConsumerNetworkShare = 3;
constexpr int32_t kTypeFile = 0;
constexpr int32_t kTypeDirectory = 1;
constexpr int32_t kTypeFixedDisk = 4;
constexpr int32_t kDeviceFixedDisk = 1;
constexpr int32_t kDeviceClusterDisk = 3;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr int kEncodingUtf8 = 3;
constexpr int kEncodingAnsi = 8;
constexpr int kPurposeFileSystem = 1;
constexpr int32_t kFeatureSystemState = 52;

[[noreturn]] void Fail(int status) { throw PelmarException(-status); }

std::string LocalDateText(const isotime& universal) {
  isotime local = universal;
  VDateTime::ConvertToZone(&local, &universal, refreshLocalZoneOffset());
  return ovccl::dateTimeToString(local);
}

}  // namespace fs_reading

FileSystemReader::FileSystemReader(int32_t type, AgentInfo* info,
                                   const agentdata__ObjectBrowseInfo& request)
    : DataObjectReader(type, info) {
  const agentdata__Credentials& credentials = request.credentials;
  impersonation_.credentials.methodCode = credentials.methodCode;
  impersonation_.credentials.consumerCode = credentials.consumerCode;
  impersonation_.credentials.username = credentials.username;
  impersonation_.credentials.password = credentials.password;
  impersonation_.credentials.domain = credentials.domain;
  impersonation_.credentials.profile = credentials.profile;
  impersonation_.enabled = credentials.consumerCode == fs_reading::kConsumerLocalSystem;

  if (request.filters.empty()) fs_reading::Fail(Status::INVALID_FILTERS);
  const agentdata__ObjectSelector& filter = request.filters.front();
  std::string pattern = "*.*";
  if (filter.specs.size() == 1) pattern = filter.specs.front().name;
  // The status the console has always been given for this.
  if (filter.specs.size() > 1) fs_reading::Fail(Status::INVALID_CREDENTIALS);
  if (!filter.startLocation.empty()) location_ = ovccl::joinPath(filter.startLocation, pattern, "");
  returnType_ = filter.returnTypeCode;
  directoryPass_ = returnType_ != fs_reading::kReturnObjects;

  try {
    if (location_.empty()) {
      if (!loadDevices()) fs_reading::Fail(Status::BROWSE_ERROR);
      return;
    }
    if (type == fs_reading::kUncFile || type == fs_reading::kMapFile) {
      if (impersonation_.enabled) {
        impersonation_.active = impersonation_.impersonate();
        if (!impersonation_.active) fs_reading::Fail(Status::CREDENTIAL_METHOD_UNSUPPORTED);
      }
      if (credentials.consumerCode == fs_reading::kConsumerNetworkShare &&
          type == fs_reading::kUncFile) {
        const ovccl::Encoding ansi{false, fs_reading::kEncodingAnsi};
        try {
          connection_ = disk::dev_assign(ansi.fromUTF8(location_), fs_reading::kPurposeFileSystem,
                                         ansi.fromUTF8(credentials.username),
                                         ansi.fromUTF8(credentials.domain),
                                         ansi.fromUTF8(credentials.password));
        } catch (const std::runtime_error&) {
          // A text the code page cannot hold reaches no share.
        }
        if (!connection_) fs_reading::Fail(Status::BROWSE_ERROR);
      }
      if (impersonation_.active) impersonation_.revert();
    }
    openScan();
  } catch (...) {
    release();
    throw;
  }
}

FileSystemReader::~FileSystemReader() { release(); }

void FileSystemReader::release() noexcept {
  if (connection_) csl::dev_dassgn(std::move(connection_));
  if (impersonation_.active) impersonation_.revert();
  search_.reset();
}

void FileSystemReader::openScan() {
  search_ = std::make_unique<DiskSearchContext>(location_.c_str(), fs_reading::kEncodingUtf8, 0);
  if (!search_->isValid()) {
    search_.reset();
    fs_reading::Fail(Status::BROWSE_ERROR);
  }
  search_->browse = true;
}

bool FileSystemReader::getNextItem(std::vector<agentdata__ObjectEntryInfo>& items,
                                   uint64_t pageSize) {
  if (!impersonation_.enabled) return DataObjectReader::getNextItem(items, pageSize);
  ScopedImpersonation scoped(impersonation_);
  if (!impersonation_.active) fs_reading::Fail(Status::CREDENTIAL_METHOD_UNSUPPORTED);
  return DataObjectReader::getNextItem(items, pageSize);
}

bool FileSystemReader::nextScanEntry(DiskSearchContext& scan, csl::FileEntryInfo& descriptor) {
  return scan.GetNextFile(descriptor);
}

bool FileSystemReader::getNextItem(agentdata__ObjectEntryInfo& entry) {
  if (!search_) return nextDevice(entry);
  if (!descriptor_) descriptor_ = std::make_unique<csl::FileEntryInfo>();
  csl::FileEntryInfo& descriptor = *descriptor_;
  csl::initFileEntryInfo(descriptor);
  for (;;) {
    if (dataSourceType == fs_reading::kNfsFile) descriptor.bNFS = 1;
    if (!nextScanEntry(*search_, descriptor)) {
      if (!directoryPass_ || returnType_ != fs_reading::kReturnAll) return false;
      directoryPass_ = false;
      openScan();
      continue;
    }
    // The pass decides before the conversion: skipped entries cost no more.
    const bool folder = (descriptor.attributes & fs_reading::kAttributeDirectory) != 0;
    if (folder != directoryPass_) continue;
    convertToDataObject(descriptor, entry);
    return true;
  }
}

bool FileSystemReader::nextDevice(agentdata__ObjectEntryInfo& entry) {
  while (devices && deviceIndex_ < devices->size()) {
    const agentdata__DeviceInfo& device = (*devices)[deviceIndex_++];
    if (device.typeCode != fs_reading::kDeviceFixedDisk &&
        device.typeCode != fs_reading::kDeviceClusterDisk)
      continue;
    entry.spec.name = device.name;
    entry.spec.displayName = device.name;
    entry.size = 0;
    entry.creationDate.clear();
    entry.modifiedDate.clear();
    entry.typeCode = fs_reading::kTypeFixedDisk;
    entry.browseable = true;
    entry.selectable = true;
    return true;
  }
  return false;
}

void FileSystemReader::convertToDataObject(const csl::FileEntryInfo& descriptor,
                                           agentdata__ObjectEntryInfo& entry) {
  entry.size = static_cast<LONG64>(descriptor.dataStreamSize);
  entry.creationDate = fs_reading::LocalDateText(descriptor.creationTime);
  entry.modifiedDate = fs_reading::LocalDateText(descriptor.modifiedTime);
  entry.browseable = (descriptor.attributes & fs_reading::kAttributeDirectory) != 0;
  entry.typeCode = entry.browseable ? fs_reading::kTypeDirectory : fs_reading::kTypeFile;
  const std::string& path =
      descriptor.names.empty() ? descriptor.nameRecord.name : descriptor.names.back().name;
  // The scan's path ends with the entry's own name.
  const size_t separator = path.rfind('\\');
  entry.spec.name = separator == std::string::npos ? path : path.substr(separator + 1);
  entry.spec.displayName = entry.spec.name;
  entry.selectable = true;
}

SystemStateReader::SystemStateReader(int32_t type, AgentInfo* info) : DataObjectReader(type, info) {
  try {
    browse::FeatureManager features(*info);
    if (features.getFeatureOptions(fs_reading::kFeatureSystemState, names_) != 0) names_.clear();
  } catch (const PelmarException&) {
    names_.clear();
  }
}

bool SystemStateReader::getNextItem(agentdata__ObjectEntryInfo& entry) {
  if (index_ >= names_.size()) return false;
  const std::string& name = names_[index_++];
  entry.spec.name = name;
  entry.spec.displayName = name;
  entry.spec.localize = true;
  entry.size = 0;
  entry.creationDate.clear();
  entry.modifiedDate.clear();
  entry.typeCode = fs_reading::kTypeDirectory;
  entry.browseable = false;
  entry.selectable = false;
  return true;
}

}  // namespace vorm
