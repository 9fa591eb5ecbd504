#include "agent/browse/live_browsers.h"

#include <iterator>
#include <optional>
#include <utility>

#include "agent/browse/exchange_helper.h"
#include "agent/browse/file_system_readers.h"
#include "agent/browse/plugin_reader.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_file_name.h"
#include "management/enumerations/data_source_enumerations.h"
#include "ovccl/path_utils.h"
#include "platform/ascii_case.h"
#include "platform/system_tables.h"

namespace vorm {
namespace live_browsing {

// Data-source codes.
constexpr int32_t kLocalFile = 0;
constexpr int32_t kUncFile = 1;
constexpr int32_t kNfsFile = 2;
constexpr int32_t kSystemState = 3;
constexpr int32_t kExch = 7;
constexpr int32_t kExchMapi = 8;
constexpr int32_t kSqlServer = 9;
constexpr int32_t kOracle = 10;
constexpr int32_t kVmware = 13;
constexpr int32_t kSharePoint = 14;
constexpr int32_t kExchange2010 = 18;
constexpr int32_t kVSphere = 19;
constexpr int32_t kSql2012 = 20;
constexpr int32_t kVolumeImage = 21;
constexpr int32_t kVolumeImageSqlVolumes = 23;
constexpr int32_t kMapFile = 26;
constexpr int32_t kVmwareDatastore = 27;
constexpr int32_t kAlternateSafesetLocation = 31;
// Credential consumers.
constexpr int32_t kConsumerSqlServer = 1;
constexpr int32_t kConsumerNetworkShare = 3;
// Load types.
constexpr int32_t kLoadLast = 0;
constexpr int32_t kLoadGoto = 1;
constexpr int32_t kLoadReload = 2;
constexpr int kPartVolume = 6;

bool NeverCached(int32_t type) {
  switch (type) {
    case kExchMapi:
    case kVmware:
    case kExchange2010:
    case kVSphere:
    case kVolumeImage:
    case kVmwareDatastore:
      return true;
    default:
      return false;
  }
}

bool TakesJobCredentials(int32_t type) {
  switch (type) {
    case kUncFile:
    case kSqlServer:
    case kOracle:
    case kVmware:
    case kSharePoint:
    case kSql2012:
    case kMapFile:
    case kVmwareDatastore:
      return true;
    default:
      return false;
  }
}

bool IsPluginType(int32_t type) {
  return (type >= kExch && type <= kVolumeImage) || type == kVolumeImageSqlVolumes ||
         type == kVmwareDatastore;
}

// The server a file location reaches: the host of a UNC path, the host of
// the share behind a remote drive, or the drive itself ("c:"); empty when
// the location names none. Lower case.
std::string LocationServer(const std::string& location) {
  const std::string path = ovccl::fromLongPath(location);
  std::string server;
  if (path.starts_with("\\\\")) {
    server = path.substr(2, path.find('\\', 2) - 2);
  } else if (path.size() >= 2 && path[1] == ':') {
    const std::optional<platform::DriveEntry> drive = platform::FindDrive(path[0]);
    if (drive && drive->share.starts_with("\\\\")) {
      server = drive->share.substr(2, drive->share.find('\\', 2) - 2);
    } else {
      server = path.substr(0, 2);
    }
  }
  for (char& c : server) c = static_cast<char>(platform::LowerAscii(c));
  return server;
}

bool JobNamesServer(const agentdata__JobConfig& job, const std::string& server) {
  if (server.empty()) return false;
  for (const agentdata__JobSource& source : job.sources) {
    if (LocationServer(source.topLevelContainer.name) == server) return true;
    for (const auto* selectors : {&source.include, &source.exclude})
      for (const agentdata__ObjectSelector& selector : *selectors)
        if (LocationServer(selector.startLocation) == server) return true;
  }
  return false;
}

}  // namespace live_browsing

// --- context and page store ------------------------------------------------

DataSourceBrowserContext::DataSourceBrowserContext(const agentdata__ObjectBrowseInfo& request)
    : credentials(request.credentials), pageSize(request.pageSize) {
  if (request.filters.empty()) return;
  const agentdata__ObjectSelector& filter = request.filters.front();
  location = filter.startLocation;
  VFileName name(location);
  if (name.GetPart(live_browsing::kPartVolume).ToStdString() == "$EXCHMAPI$")
    location = decodeExchangeMapiPath(location);
  for (const agentdata__ObjectSpec& spec : filter.specs) specNames.push_back(spec.name);
  returnType = filter.returnTypeCode;
}

bool DataSourceBrowserContext::matches(const DataSourceBrowserContext& other) const {
  const agentdata__Credentials& a = credentials;
  const agentdata__Credentials& b = other.credentials;
  return location == other.location && specNames == other.specNames &&
         returnType == other.returnType && a.methodCode == b.methodCode &&
         a.consumerCode == b.consumerCode && a.username == b.username && a.password == b.password &&
         a.domain == b.domain && a.profile == b.profile && pageSize == other.pageSize;
}

bool ObjectCache::retrievePage(uint64_t page, std::vector<agentdata__ObjectEntryInfo>& list) const {
  if (page == 0) return false;
  const uint64_t start = pageSize * (page - 1);
  const uint64_t end = std::min<uint64_t>(start + pageSize, items.size());
  if (start >= end) return false;
  list.insert(list.end(), items.begin() + static_cast<std::ptrdiff_t>(start),
              items.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

uint64_t ObjectCache::pageCount() const {
  return pageSize == 0 ? 0 : (items.size() + pageSize - 1) / pageSize;
}

// --- reader factory ----------------------------------------------------------

std::unique_ptr<DataObjectReader> DataObjectReaderFactory::create(
    const std::string& dataSourceName, AgentInfo* agentInfo, agentdata__ObjectBrowseInfo& request) {
  const int32_t type = DataSourceType::from_str(dataSourceName);
  updateCredentials(type, agentInfo, request);
  std::unique_ptr<DataObjectReader> reader;
  switch (type) {
    case live_browsing::kAlternateSafesetLocation:
      if (request.filters.empty()) throw PelmarException(-Status::INVALID_FILTERS);
      [[fallthrough]];
    case live_browsing::kLocalFile:
    case live_browsing::kUncFile:
    case live_browsing::kNfsFile:
    case live_browsing::kMapFile:
      reader = std::make_unique<FileSystemReader>(type, agentInfo, request);
      break;
    case live_browsing::kSystemState:
      reader = std::make_unique<SystemStateReader>(type, agentInfo);
      break;
    default:
      if (live_browsing::IsPluginType(type))
        reader = std::make_unique<PluginReader>(type, agentInfo, request);
      break;
  }
  if (!reader) throw PelmarException(-Status::UNKNOWN_PLUGIN, dataSourceName);
  return reader;
}

// Which stored credentials follow a browse:
// - several entries: the one of the type's consumer (sql_server for the SQL
//   types, network_share for unc_file); none of it keeps the request's own;
// - file types: only to a server the job's own selections name, so a stored
//   password never goes where the request alone points (a warning says so);
// - plug-in types: always, the plug-in connects to what its configuration
//   names.
void DataObjectReaderFactory::updateCredentials(int32_t type, AgentInfo* agentInfo,
                                                agentdata__ObjectBrowseInfo& request) {
  if (request.jobId.empty() || !live_browsing::TakesJobCredentials(type)) return;
  agentdata__JobConfig job;
  job.agentInfo = agentInfo;
  job.loadByJobId(request.jobId, false, true);
  std::vector<const agentdata__Credentials*> stored;
  for (const agentdata__JobSource& source : job.sources)
    for (const agentdata__Credentials& entry : source.credentials) stored.push_back(&entry);
  if (stored.empty()) return;
  const agentdata__Credentials* chosen = nullptr;
  if (stored.size() == 1) {
    chosen = stored.front();
  } else {
    int32_t consumer = -1;
    if (type == live_browsing::kSqlServer || type == live_browsing::kSql2012)
      consumer = live_browsing::kConsumerSqlServer;
    if (type == live_browsing::kUncFile) consumer = live_browsing::kConsumerNetworkShare;
    for (const agentdata__Credentials* entry : stored) {
      if (entry->consumerCode == consumer) {
        chosen = entry;
        break;
      }
    }
  }
  if (chosen == nullptr) return;
  if (type == live_browsing::kUncFile || type == live_browsing::kMapFile) {
    const std::string location =
        request.filters.empty() ? std::string() : request.filters.front().startLocation;
    if (!live_browsing::JobNamesServer(job, live_browsing::LocationServer(location))) {
      I18NMessage::LogMessage(msg::kBrowseJobCredentialsNotUsed, GetFacilityName(facility::kVadi),
                              csl::kSeverityWarning, request.jobId, location);
      return;
    }
  }
  agentdata__Credentials& target = request.credentials;
  target.methodCode = chosen->methodCode;
  target.consumerCode = chosen->consumerCode;
  target.username = chosen->username;
  target.password = chosen->password;
  target.domain = chosen->domain;
  target.customInfo = chosen->customInfo;
  target.method = CredentialMethod::to_str(target.methodCode);
  target.consumer = CredentialConsumer::to_str(target.consumerCode);
}

namespace browse {

// --- browser -----------------------------------------------------------------

DataSourceBrowser::DataSourceBrowser(const agentdata__ObjectBrowseInfo& request, std::string name,
                                     std::unique_ptr<DataObjectReader> reader)
    : DataSourceBrowserContext(request),
      dataSourceName(std::move(name)),
      cache(request.pageSize),
      reader_(std::move(reader)) {}

int DataSourceBrowser::browse(const agentdata__ObjectBrowseInfo& request,
                              vorm__browseObjectsResponse& response) {
  if (request.filters.empty()) throw PelmarException(-Status::INVALID_FILTERS);
  if (request.pageSize == 0) throw PelmarException(-Status::BROWSE_SET_SIZE_INVALID);
  std::lock_guard<std::mutex> guard(mutex_);
  agentdata__BrowsePosition& position = response.position;
  const std::string separator = reader_->getSeparator();
  position.separator = separator;
  position.location = request.filters.front().startLocation;
  if (!position.location.empty()) {
    position.location =
        ovccl::normalizePath(ovccl::joinPath(position.location, "", separator), separator);
    reader_->getLocationParts(position.location, position.locationParts);
  }
  browseInfo_ = &request;
  int status = 0;
  switch (request.loadTypeCode) {
    case live_browsing::kLoadLast:
      status = getPage(kLastPage, response.entries, position.pageNumber);
      position.more = false;
      break;
    case live_browsing::kLoadGoto:
    case live_browsing::kLoadReload:
      status = getPage(request.page, response.entries, position.pageNumber);
      position.more = response.entries.size() == request.pageSize;
      break;
    default:
      break;
  }
  browseInfo_ = nullptr;
  return status;
}

int DataSourceBrowser::browse(vorm__BrowseLiveObjectsResponse& response) {
  std::lock_guard<std::mutex> guard(mutex_);
  return reader_->getLiveObjects(response.entries, response.rootId) ? 0 : -Status::BROWSE_ERROR;
}

int DataSourceBrowser::getPage(uint32_t page, std::vector<agentdata__ObjectEntryInfo>& entries,
                               unsigned int& pageNumber) {
  std::vector<agentdata__ObjectEntryInfo> batch;
  for (;;) {
    if (cache.retrievePage(page, batch)) {
      pageNumber = page;
      break;
    }
    batch.clear();
    if (!reader_->getNextItem(batch, browseInfo_->pageSize)) {
      if (page == kLastPage) {
        pageNumber = static_cast<unsigned int>(cache.pageCount());
        cache.retrievePage(pageNumber, batch);
      } else {
        pageNumber = 0;
      }
      break;
    }
    cache.items.insert(cache.items.end(), batch.begin(), batch.end());
    if (page == cache.pageCount()) {
      pageNumber = page;
      break;
    }
    batch.clear();
  }
  entries = std::move(batch);
  return 0;
}

// --- manager -----------------------------------------------------------------

DataSourceManager::DataSourceManager(AgentInfo* agentInfo)
    : agentInfo_(agentInfo), browsers_(agentInfo) {}

std::shared_ptr<vorm::DataSourceBrowser> DataSourceManager::createBrowser(
    const agentdata__ObjectBrowseInfo& request, const std::string& dataSourceName) {
  return openBrowser(request, dataSourceName);
}

std::shared_ptr<DataSourceBrowser> DataSourceManager::openBrowser(
    const agentdata__ObjectBrowseInfo& request, const std::string& dataSourceName) {
  if (request.loadTypeCode != live_browsing::kLoadReload) {
    const DataSourceBrowserContext context(request);
    std::shared_ptr<DataSourceBrowser> cached =
        browsers_.find([&](const DataSourceBrowser& browser) {
          return browser.dataSourceName == dataSourceName && browser.matches(context);
        });
    if (cached) return cached;
  }
  agentdata__ObjectBrowseInfo filled(request);
  std::unique_ptr<DataObjectReader> reader =
      DataObjectReaderFactory::create(dataSourceName, agentInfo_, filled);
  auto browser = std::make_shared<DataSourceBrowser>(filled, dataSourceName, std::move(reader));
  if (!live_browsing::NeverCached(DataSourceType::from_str(dataSourceName))) browsers_.add(browser);
  return browser;
}

}  // namespace browse
}  // namespace vorm
