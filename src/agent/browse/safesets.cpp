#include "agent/browse/safesets.h"

#include <algorithm>

#include "agent/browse/exchange_helper.h"
#include "agent/browse/plugin_helpers.h"
#include "agent/config/agent_info.h"
#include "agent/config/catalog_file.h"
#include "agent/config/job_types.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/config/token_list.h"
#include "csl/name_validation.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "formats/catalog_stream.h"
#include "formats/synch_set.h"
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"
#include "ovccl/string_utils.h"
#include "plugins/host/cfg_service_agent_impl.h"

namespace vorm {
namespace {

constexpr int kSetNameSpace = 8;
constexpr int32_t kSetLoadLast = 0;
constexpr int32_t kSetLoadGoto = 1;
constexpr int32_t kSetLoadReload = 2;
constexpr int32_t kSetJobTypeDpm = 12;
constexpr int kDpmTokens = 5;
constexpr uint32_t kSecondsPerDay = 86400;
constexpr unsigned kReadAllFullNames = 9;

// Media-type codes.
constexpr int32_t kMediaDisk = 0;
constexpr int32_t kMediaTape = 1;
constexpr int32_t kMediaVault = 2;
constexpr int32_t kMediaSimulated = 3;
constexpr int32_t kMediaUnknown = 5;

int32_t StatusOf(uint32_t kind, uint32_t state) {
  if (kind == 1 || kind == 2) return 5;
  if (kind != 4 && kind != 16) return 7;
  switch (state) {
    case 0x01:
      return 1;
    case 0x02:
      return 2;
    case 0x04:
      return 3;
    case 0x06:
    case 0x0C:
      return 4;
    case 0x08:
      return 0;
    default:
      return 7;
  }
}

int32_t MediaOf(uint32_t kind, uint32_t subKind) {
  if (kind == 1) return kMediaSimulated;
  if (kind == 2) {
    if (subKind == 2) return kMediaDisk;
    if (subKind == 4) return kMediaTape;
    return kMediaUnknown;
  }
  if (kind == 4 || kind == 16) return kMediaVault;
  return kMediaUnknown;
}

int32_t BackupTypeOf(uint32_t flags) {
  switch (flags & 0x17) {
    case 1:
    case 17:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
    default:
      return 5;
  }
}

uint32_t RetentionDays(const VSynchEntry& record, uint32_t state) {
  switch (state) {
    case 0x01:
    case 0x08:
      return record.m_retention[2];
    case 0x02:
      return record.m_retention[4];
    case 0x04:
    case 0x06:
    case 0x0C:
      return record.m_retention[5];
    default:
      return 0;
  }
}

std::string PartOf(const VFileName& name, int part) {
  VFileName copy(name);
  return copy.GetPart(part).ToStdString();
}

std::string PrefixOf(int32_t jobType, CfgServiceAgentImpl* configuration) {
  std::string prefix;
  const std::shared_ptr<PluginHelper> helper =
      PluginHelper::create(JobTypeManager::convert(jobType));
  if (helper && configuration != nullptr) helper->getPrefix(*configuration, prefix);
  return prefix;
}

}  // namespace

// ---- safeset records -------------------------------------------------------

void fillSafesetInfo(const VSynchEntry& record, agentdata__SafesetInfo& info) {
  const uint32_t word = record.m_entryFlags;
  const uint32_t kind = word & 0xFF;
  const uint32_t subKind = (word >> 8) & 0xFF;
  const uint32_t state = (word >> 16) & 0xFF;

  info.safesetId = record.m_synchnum;
  info.copiesOnline = record.m_retention[1];
  info.daysOnline = record.m_retention[2];
  info.copiesNearline = record.m_retention[3];
  info.daysNearline = record.m_retention[4];
  info.daysOffline = record.m_retention[5];
  info.compressed = (record.m_typeFlags & 0x20) != 0;
  info.encrypted = (record.m_typeFlags & 0x40) != 0;
  info.backupTime = dateTimeToString(record.m_backupTime);
  info.backupTypeCode = BackupTypeOf(record.m_typeFlags);

  isotime expiry = record.m_backupTime;
  // In whole days: a retention of many years must not wrap the seconds.
  for (uint32_t days = RetentionDays(record, state); days > 0; --days)
    VDateTime::AddSeconds(&expiry, kSecondsPerDay);
  info.expiry = dateTimeToString(expiry);

  info.mediaTypeCode = MediaOf(kind, subKind);
  info.statusCode = StatusOf(kind, state);
  const std::string fileName = record.m_location.GetName().ToStdString();
  info.location.clear();
  if (info.mediaTypeCode == kMediaDisk || info.mediaTypeCode == kMediaTape) {
    info.location = fileName;
  } else if (info.mediaTypeCode == kMediaVault) {
    const std::string node = PartOf(record.m_location, 1);
    const std::string root = PartOf(record.m_location, 12);
    if (!node.empty()) {
      info.location = root.empty() ? node : node + "::" + root;
    } else {
      info.location = csl::compareNoCase(root.c_str(), "NL") == 0 ? "<Simulated>" : fileName;
    }
  }
  if (info.mediaTypeCode == kMediaTape) info.tapeLabel = PartOf(record.m_location, 13);
  info.originalSize = static_cast<LONG64>(record.m_originalSize);
  info.compressedSize = static_cast<LONG64>(record.m_compressedSize);
  info.deltaSize = static_cast<LONG64>(record.m_deltaSize);
}

// ---- browser context -------------------------------------------------------

BrowserContext::BrowserContext(const agentdata__ObjectBrowseInfo& request)
    : pageSize(request.pageSize), search(request.search) {
  if (!request.filters.empty()) {
    const agentdata__ObjectSelector& filter = request.filters.front();
    startLocation = filter.startLocation;
    // Parsed only when it can be that root: a context is made per page.
    if (startLocation.find("$EXCHMAPI$") != std::string::npos) {
      VFileName location(startLocation, kSetNameSpace);
      if (location.GetPart(12).ToStdString() == "$EXCHMAPI$")
        startLocation = decodeExchangeMapiPath(startLocation);
    }
    returnType = filter.returnTypeCode;
    for (const agentdata__ObjectSpec& spec : filter.specs) specNames.push_back(spec.name);
    recursive = filter.recursive;
  }
  credentialMethod = request.credentials.methodCode;
  credentialConsumer = request.credentials.consumerCode;
  userName = request.credentials.username;
  domain = request.credentials.domain;
  password = request.credentials.password;
}

bool BrowserContext::operator==(const BrowserContext& other) const {
  return search == other.search && pageSize == other.pageSize &&
         startLocation == other.startLocation && specNames == other.specNames &&
         returnType == other.returnType && recursive == other.recursive &&
         credentialMethod == other.credentialMethod &&
         credentialConsumer == other.credentialConsumer && userName == other.userName &&
         domain == other.domain && password == other.password;
}

// ---- catalogue objects -----------------------------------------------------

SafesetCatalog::SafesetCatalog(AgentInfo* info, const agentdata__ObjectBrowseInfo& request,
                               const std::string& jobId, const std::vector<uint32_t>& safesets,
                               int32_t jobType, std::shared_ptr<CfgServiceAgentImpl> configuration,
                               int32_t nameEncoding, int browseMode, bool jobsSearch,
                               std::string prefix)
    : m_context(request),
      m_jobName(jobNameFromPath(jobId)),
      m_jobId(jobId),
      m_safesets(safesets),
      m_pages(request.pageSize),
      m_agentInfo(info),
      m_jobType(jobType),
      m_cfgService(configuration),
      m_browseMode(browseMode),
      m_prefix(std::move(prefix)),
      m_requestPageSize(request.pageSize) {
  if (jobsSearch) {
    m_browser = std::make_unique<JobsSearchCatalogBrowser>(info, request, jobId, safesets, jobType,
                                                           configuration, browseMode, nameEncoding);
  } else {
    m_browser = std::make_unique<SafesetCatalogBrowser>(info, request, jobId, safesets, jobType,
                                                        configuration, browseMode, nameEncoding);
  }
}

SafesetCatalog::SafesetCatalog(AgentInfo* info, const std::string& jobId, uint32_t safeset)
    : m_jobName(jobNameFromPath(jobId)),
      m_jobId(jobId),
      m_safesets{safeset},
      m_pages(0),
      m_agentInfo(info) {}

std::string SafesetCatalog::catalogFile(const std::string& job, uint32_t safeset,
                                        const AgentInfo& info) {
  return vorm::catalogFile(job, safeset, info);
}

bool SafesetCatalog::sameListing(const std::string& jobName, const std::vector<uint32_t>& safesets,
                                 const BrowserContext& context, int browseMode,
                                 const std::string& prefix) const {
  return m_jobName == jobName && m_safesets == safesets && m_context == context &&
         m_browseMode == browseMode && ovccl::string::icompare(m_prefix, prefix) == 0;
}

std::vector<uint32_t> SafesetCatalog::missingCatalogues() const {
  return m_browser ? m_browser->missingSafesets() : std::vector<uint32_t>{};
}

int SafesetCatalog::getPage(uint32_t page, std::vector<agentdata__SafesetEntryInfo>& entries,
                            unsigned int& pageNumber) {
  int status = 0;
  std::vector<agentdata__SafesetEntryInfo> found;
  try {
    for (;;) {
      if (m_pages.retrieve(page, found)) {
        pageNumber = page;
        break;
      }
      found.clear();
      // Read straight into the store; a failed read leaves it as it was.
      const size_t stored = m_pages.items.size();
      try {
        m_browser->getNextItem(m_pages.items, stored + m_requestPageSize);
      } catch (...) {
        m_pages.items.truncate(stored);
        throw;
      }
      if (m_pages.items.size() > stored) {
        if (m_pages.lastPage() == page) {
          pageNumber = page;
          m_pages.retrieve(page, found);
          break;
        }
        continue;
      }
      if (page == kLastPage) {
        pageNumber = static_cast<unsigned int>(m_pages.lastPage());
        if (pageNumber == 0) {
          status = Status::CATALOG_NO_MATCH;
        } else {
          m_pages.retrieve(pageNumber, found);
        }
      } else {
        pageNumber = 0;
      }
      break;
    }
  } catch (VError* error) {
    delete error;
    status = Status::CATALOG_NO_MORE_ENTRIES;
  }
  entries = std::move(found);
  return status;
}

int SafesetCatalog::pageRequest(const agentdata__ObjectBrowseInfo& request,
                                vorm__browseSafesetCatalogResponse& response, bool searching) {
  int status = 0;
  if (request.loadTypeCode == kSetLoadLast) {
    status = getPage(kLastPage, response.entries, response.position.pageNumber);
    response.position.more = false;
  } else if (request.loadTypeCode == kSetLoadGoto || request.loadTypeCode == kSetLoadReload) {
    status = getPage(request.page, response.entries, response.position.pageNumber);
    response.position.more = response.entries.size() == request.pageSize;
  } else {
    response.entries.clear();
  }
  if (searching && status != 0) status = Status::CATALOG_NO_MATCH;
  return status;
}

int SafesetCatalog::browse(const agentdata__ObjectBrowseInfo& request, const std::string& location,
                           vorm__browseSafesetCatalogResponse& response) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_browser) throw PelmarException(-Status::CANNOT_OPEN_CATALOG);
  const int status = pageRequest(request, response, false);
  m_browser->getLocationParts(location, response.position.locationParts);
  response.position.separator = "\\";
  return status;
}

int SafesetCatalog::search(const agentdata__ObjectBrowseInfo& request,
                           vorm__browseSafesetCatalogResponse& response) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_browser) throw PelmarException(-Status::CANNOT_OPEN_CATALOG);
  const int status = pageRequest(request, response, true);
  if (m_jobType == kSetJobTypeDpm) DPMPostSearchProcess(response);
  response.position.separator = "\\";
  return status;
}

void SafesetCatalog::DPMPostSearchProcess(vorm__browseSafesetCatalogResponse& response) {
  std::vector<std::string> raw = TokenList("\\").split(response.position.location).tokens();
  if (raw.size() > static_cast<size_t>(kDpmTokens)) raw.resize(kDpmTokens);
  const ovccl::CharacterSet none;
  std::vector<std::string> decoded;
  for (const std::string& token : raw) decoded.push_back(ovccl::unescapeCharacters(none, token));
  const std::string rawPrefix = TokenList("\\").assign(raw).join(false);
  const std::string decodedPrefix = TokenList("\\").assign(decoded).join(false);
  for (agentdata__SafesetEntryInfo& entry : response.entries) {
    entry.spec.name = rawPrefix + "\\" + entry.spec.name;
    m_browser->getLocationParts(entry.spec.name, entry.locationParts);
    entry.locationParts.erase(
        std::remove_if(entry.locationParts.begin(), entry.locationParts.end(),
                       [](const agentdata__ObjectSpec& part) { return part.displayName == ":"; }),
        entry.locationParts.end());
    for (agentdata__ObjectSpec& part : entry.locationParts)
      part.displayName = ovccl::unescapeCharacters(none, part.displayName);
    entry.spec.displayName = decodedPrefix + "\\" + entry.spec.displayName;
  }
}

int SafesetCatalog::systemState(std::vector<std::string>& components) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_safesets.empty()) throw PelmarException(-Status::CANNOT_OPEN_CATALOG);
  const uint32_t safeset = m_safesets.front();
  const std::string path = catalogFile(m_jobName, safeset, *m_agentInfo);
  std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(path.c_str()));
  if (!stream) throw PelmarException(-Status::CANNOT_OPEN_CATALOG);
  try {
    agentdata__AgentConfiguration configuration;
    configuration.agentInfo = m_agentInfo;
    configuration.load();
    bool systemStateFound = false;
    bool vssSystemState = false;
    VCatalogEntry entry;
    bool first = true;
    // Every entry, by its full name.
    while (stream->ReadEntry("*", kSetNameSpace, kReadAllFullNames, first, entry)) {
      first = false;
      const std::string name = entry.m_name.GetName().ToStdString();
      if (name.find("$SYSST$") != std::string::npos) {
        systemStateFound = true;
      } else if (name.find("$SS$") != std::string::npos) {
        if (configuration.isDataSourceAvailable(3)) vssSystemState = true;
      } else if (name.find("$RSM$") != std::string::npos) {
        if (configuration.isDataSourceAvailable(4)) components.emplace_back("RSM");
      } else if (name.find("$EVTL$") != std::string::npos) {
        if (configuration.isDataSourceAvailable(5)) components.emplace_back("EVENT_LOGS");
      } else if (name.find("$TS$") != std::string::npos) {
        if (configuration.isDataSourceAvailable(6)) components.emplace_back("TERMINAL_SERVICES");
      }
    }
    if (systemStateFound) {
      components.emplace_back("SYSTEM_STATE");
      static const std::pair<const char*, const char*> kComponents[] = {
          {"BOOT_FILES", "BOOT_FILES"},  {"AD", "ACTIVE_DIRECTORY"},
          {"SYSVOL", "SYSTEM_VOLUME"},   {"CERT_SRV", "CERTIFICATE"},
          {"COM_PLUS", "COM_PLUS"},      {"REGISTRY", "REGISTRY"},
          {"SYS_FILES", "SYSTEM_FILES"}, {"PERF_CNTR", "PERFORMANCE_COUNTERS"},
          {"CLUST_SRV", "CLUSTER"},      {"IIS_METABASE", "IIS_METABASE"},
      };
      first = true;
      while (stream->ReadEntry("*", kSetNameSpace, kReadAllFullNames, first, entry)) {
        first = false;
        const std::string last = PartOf(entry.m_name, 14);
        for (const auto& [element, component] : kComponents)
          if (last == element) components.emplace_back(component);
      }
    }
    if (vssSystemState) {
      components.emplace_back("SYSTEM_STATE");
      if (stream->ReadEntry(vssSubcomponentFilter("NTDS", "B2014C9E-8711-4C5C-A5A9-3CF384484757"),
                            kSetNameSpace, 1, true, entry))
        components.emplace_back("ACTIVE_DIRECTORY");
      if (stream->ReadEntry(
              vssSubcomponentFilter("Cluster Database", "41E12264-35D8-479B-8E5C-9B23D1DAD37E"),
              kSetNameSpace, 1, true, entry))
        components.emplace_back("CLUSTER");
    }
  } catch (VError* error) {
    delete error;
  } catch (...) {
    // What was appended before the failure stands.
  }
  try {
    stream->Close(nullptr);
  } catch (VError* error) {
    delete error;
  }
  return 0;
}

// ---- the manager -----------------------------------------------------------

SafesetManager::SafesetManager(AgentInfo* info) : info_(info), cache_(info) {}

int SafesetManager::loadSafesetsForJob(const std::string& jobId,
                                       std::vector<agentdata__SafesetInfo>& entries,
                                       struct soap* soap) {
  const std::string job = jobNameFromPath(jobId);
  if (jobId.empty() || job.empty()) throw PelmarException(-Status::JOB_NOT_PROVIDED);
  // The synch set lives in the job's folder: a name that is no plain job
  // name is refused (-602) before any file is opened.
  info_->getJobFolder(job);
  VSynchSet synchSet;
  if (synchSet.Open(info_->getConfigDirectory(), job, false) < 1)
    throw PelmarException(-Status::ERROR_OPENING_SYNCHSET);
  if (synchSet.Close(false) < 1) throw PelmarException(-Status::ERROR_CLOSING_SYNCHSET);
  for (int index = 0; index < synchSet.NumEntries(); ++index) {
    VSynchEntry record = synchSet.GetAt(index);
    int offset = refreshLocalZoneOffset();
    if (offset == kUnknownZoneOffset) offset = 0;
    isotime local = record.m_backupTime;
    VDateTime::ConvertToZone(&local, &record.m_backupTime, offset);
    record.m_backupTime = local;
    agentdata__SafesetInfo info;
    info.soap_default(soap);
    fillSafesetInfo(record, info);
    info.hasCatalog = ovccl::fileExists(catalogFile(job, record.m_synchnum, *info_));
    entries.push_back(std::move(info));
  }
  return 0;
}

std::unique_ptr<Safeset::Catalog> SafesetManager::openCatalog(const std::string& jobId,
                                                              uint32_t safesetId) {
  return std::make_unique<SafesetCatalog>(info_, jobId, safesetId);
}

std::shared_ptr<Safeset::Catalog> SafesetManager::getCatalog(
    const agentdata__ObjectBrowseInfo& request, const std::string& jobId,
    const std::vector<uint32_t>& safesets, int32_t jobType, int32_t nameEncoding, int browseMode,
    std::shared_ptr<CfgServiceAgentImpl> config, bool jobsSearch) {
  return openBrowseCatalog(request, jobId, safesets, jobType, nameEncoding, browseMode,
                           std::move(config), jobsSearch);
}

std::shared_ptr<SafesetCatalog> SafesetManager::openBrowseCatalog(
    const agentdata__ObjectBrowseInfo& request, const std::string& jobId,
    const std::vector<uint32_t>& safesets, int32_t jobType, int32_t nameEncoding, int browseMode,
    std::shared_ptr<CfgServiceAgentImpl> config, bool jobsSearch) {
  const std::string job = jobNameFromPath(jobId);
  const std::string prefix = PrefixOf(jobType, config.get());
  if (!request.search && !jobsSearch && request.loadTypeCode != kSetLoadReload) {
    const BrowserContext context(request);
    std::shared_ptr<SafesetCatalog> cached = cache_.find([&](const SafesetCatalog& catalog) {
      return catalog.sameListing(job, safesets, context, browseMode, prefix);
    });
    if (cached) return cached;
  }
  auto catalog = std::make_shared<SafesetCatalog>(info_, request, jobId, safesets, jobType, config,
                                                  nameEncoding, browseMode, jobsSearch, prefix);
  // A catalogue search's listing differs from a browse's of the same
  // request: it must not answer a later browse.
  if (!request.search && !jobsSearch) cache_.add(catalog);
  return catalog;
}

}  // namespace vorm
