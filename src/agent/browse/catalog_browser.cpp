#include "agent/browse/catalog_browser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <locale>
#include <string_view>

#include "agent/browse/browse_caches.h"
#include "agent/browse/exchange_helper.h"
#include "agent/browse/plugin_helpers.h"
#include "agent/config/agent_info.h"
#include "agent/config/catalog_file.h"
#include "agent/config/data_sources.h"
#include "agent/config/job_types.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/sharepoint_paths.h"
#include "agent/config/status.h"
#include "agent/config/token_list.h"
#include "agent/process/log_service.h"
#include "csl/io_buffer.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "formats/catalog_stream.h"
#include "formats/task_data.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "ovccl/encoding.h"
#include "ovccl/path_utils.h"
#include "plugins/host/cfg_service_agent_impl.h"
#include "plugins/host/object_name_paths.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/host/selection_names.h"
#include "plugins/plugin_interface.h"
#include "plugins/plugins.h"
#include "vault/session/ss_client.h"

namespace vorm {
namespace {

constexpr int kNameSpace = 8;
constexpr unsigned kReadBrowse = 2;
constexpr unsigned kReadSearch = 1;
constexpr unsigned kReadUniversal = 9;
constexpr int kNoPlugin = 24;
constexpr int kBrowseModeNone = 5;
constexpr int kBrowseModeDefault = 0;
constexpr int kUnknownSource = 32;
constexpr int kExch = 7;
constexpr int kExchMapi = 8;
constexpr int kSqlServer = 9;
constexpr int kSharePoint = 14;
constexpr int kExchangeVss = 16;
constexpr int kDpm = 17;
constexpr int kJobTypeSharePoint = 10;
constexpr int kJobTypeExchangeVss = 11;
constexpr int kJobTypeDpm = 12;
constexpr int kTypeFile = 0;
constexpr int kTypeDirectory = 1;
constexpr int kTypeDevice = 2;
constexpr int kTypeSqlInstance = 10;
constexpr int kTypeSqlDatabase = 12;
constexpr int kTypeExchangeMapiMessage = 50;
constexpr int kTypeUnknown = 69;
constexpr int kPartVolume = 6;
constexpr int kPartLastFolder = 7;
constexpr int kPartBaseName = 8;
constexpr int kPartRoot = 12;
constexpr int kPartPath = 13;
constexpr int kPartFile = 14;
constexpr uint32_t kCompareFolders = 8;
constexpr uint32_t kCompareLastElement = 6;
constexpr int kUtf8FilenameKey = 1080;   // "Backup.Filename_Encoding"
constexpr int kRunAsUserKey = 3501;      // "RunAs.Username"
constexpr int kRunAsPasswordKey = 3502;  // "RunAs.Password"
constexpr int kRunAsDomainKey = 3503;    // "RunAs.Domain"
constexpr int kPluginsKey = 14;          // "Plugins"
constexpr int kConfigServiceUtf8Mode = 3;

const char* const kSuppressedRoots[] = {"$RSM$", "$EVTL$", "$TS$", "$SYSST$", "$SS$", "$CAT$"};

std::string_view NameText(const VFileName& name) {
  const VSharedString& text = name.GetName();
  return {text.c_str(), static_cast<size_t>(text.Length())};
}

std::string Part(const VFileName& name, int part) {
  VFileName copy(name);
  return copy.GetPart(part).ToStdString();
}

std::string Part(const std::string& text, int part) {
  return Part(VFileName(text, kNameSpace), part);
}

int ObjectTypeOfKind(int kind) {
  switch (kind) {
    case 1:
      return kTypeDevice;
    case 2:
    case 4:
      return kTypeDirectory;
    case 3:
      return kTypeFile;
    default:
      return kTypeUnknown;
  }
}

bool IsContainerKind(int kind) { return kind == 1 || kind == 2 || kind == 4; }

std::string Lowered(const std::string& text) {
  std::string lowered = text;
  const std::locale& classic = std::locale::classic();
  for (char& c : lowered) c = std::tolower(c, classic);
  return lowered;
}

// The texts of the codes a listing sets on every record, made once: the
// enumeration's own lookup builds a new text each time.
template <std::string (*ToStr)(const std::int32_t&), int kCount>
void AssignCodeText(std::string& out, int code) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> made;
    for (int value = 0; value < kCount; ++value) made.push_back(ToStr(value));
    return made;
  }();
  if (code >= 0 && code < kCount) {
    out = texts[static_cast<size_t>(code)];
  } else {
    out = ToStr(code);
  }
}

void AssignObjectType(std::string& out, int code) {
  AssignCodeText<&ObjectType::to_str, kTypeUnknown + 1>(out, code);
}

void AssignDataSource(std::string& out, int code) {
  AssignCodeText<&DataSourceType::to_str, kUnknownSource + 1>(out, code);
}

void SetRecordType(agentdata__SafesetEntryInfo& record, int type) {
  record.typeCode = type;
  AssignObjectType(record.type, type);
}

// The reset state of a record: the page fill skips a record left so.
void ResetRecord(agentdata__SafesetEntryInfo& record) {
  record.attributes.clear();
  record.customInfo.clear();
  record.locationParts.clear();
  record.safesetId = 0;
  record.size = 0;
  record.dataSourceCode = kUnknownSource;
  AssignDataSource(record.dataSource, kUnknownSource);
  record.date.clear();
  record.spec.name.clear();
  record.spec.displayName.clear();
  record.spec.localize = false;
  record.spec.typeCode = kTypeUnknown;
  AssignObjectType(record.spec.type, kTypeUnknown);
  SetRecordType(record, kTypeUnknown);
}

// Puts a new record in the reset state but for its type and data-source
// texts: a catalogue read sets both or drops the record, and the plug-in
// read resets the record in full itself.
void ResetNewRecord(agentdata__SafesetEntryInfo& record) {
  record.dataSourceCode = kUnknownSource;
  record.spec.typeCode = kTypeUnknown;
  AssignObjectType(record.spec.type, kTypeUnknown);
  record.typeCode = kTypeUnknown;
}

bool IsReset(const agentdata__SafesetEntryInfo& record) {
  return record.spec.name.empty() && record.date.empty() && record.size == 0 &&
         record.dataSourceCode == kUnknownSource && record.typeCode == kTypeUnknown &&
         record.spec.typeCode == kTypeUnknown && record.attributes.empty() &&
         record.customInfo.empty() && record.locationParts.empty();
}

std::string PluginName(int code) {
  if (code < 0 || code >= kNoPlugin) return {};
  return pluginNames[code];
}

// A catalogue reader failure, whatever form the older code gave it.
template <class Body>
bool ReaderCall(Body body, bool& failed) {
  failed = false;
  try {
    return body();
  } catch (VError* error) {
    delete error;
  } catch (const VError&) {
  } catch (int) {
  }
  failed = true;
  return false;
}

}  // namespace

std::string vssSubcomponentFilter(const std::string& writer, const std::string& component) {
  return std::string("$SS$") + ":" + "\\" + "VSS" + "\\.\\" + writer + "." + component + "\\.\\" +
         "*.*";
}

SafesetCatalogBrowser::SafesetCatalogBrowser(AgentInfo* info,
                                             const agentdata__ObjectBrowseInfo& request,
                                             const std::string& jobId,
                                             const std::vector<uint32_t>& safesets, int32_t jobType,
                                             std::shared_ptr<CfgServiceAgentImpl> configuration,
                                             int browseMode, int32_t nameEncoding)
    : m_entry(std::make_unique<VCatalogEntry>()),
      m_request(std::make_unique<req>()),
      m_agentInfo(info),
      m_jobId(jobId),
      m_jobType(jobType),
      m_cfgService(std::move(configuration)),
      m_nameEncoding(nameEncoding),
      m_browseMode(browseMode),
      m_pluginCode(JobTypeManager::convert(jobType)) {
  m_jobName = jobNameFromPath(jobId);
  if (request.filters.empty()) throw PelmarException(-Status::INVALID_FILTERS);
  if (safesets.empty()) throw PelmarException(-Status::CANNOT_OPEN_CATALOG);

  // Copies of their own: the browser outlives the request.
  for (const agentdata__ObjectSelector& filter : request.filters) {
    m_filters.emplace_back(filter);
    m_filters.back().soap = nullptr;
  }
  m_credentials.assign(request.credentials);
  m_credentials.soap = nullptr;

  std::vector<uint32_t> sorted(safesets);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (const uint32_t safeset : sorted) {
    if (ovccl::fileExists(catalogFile(m_jobName, safeset, *m_agentInfo))) {
      m_safesets.push_back(safeset);
    } else {
      m_missingSafesets.push_back(safeset);
    }
  }
  if (m_missingSafesets.size() == safesets.size()) {
    PelmarException missing(-Status::CATALOG_NOT_FOUND,
                            std::vector<std::string>{jobId.empty() ? kEmptyArgument : jobId,
                                                     unsignedToString(m_missingSafesets.front())});
    for (size_t i = 1; i < m_missingSafesets.size(); ++i) {
      missing.nested.emplace_back(-Status::CATALOG_NOT_FOUND,
                                  std::vector<std::string>{jobId.empty() ? kEmptyArgument : jobId,
                                                           unsignedToString(m_missingSafesets[i])});
    }
    throw missing;
  }
  try {
    openCatalogFile();
    initFilter(request);
  } catch (...) {
    // A constructor that throws runs no destructor: the plug-in's browse
    // object goes back to the plug-in here.
    releasePluginBrowse();
    throw;
  }
}

SafesetCatalogBrowser::~SafesetCatalogBrowser() {
  if (m_stream) {
    bool failed = false;
    ReaderCall([&] { return m_stream->Close(nullptr); }, failed);
  }
  releasePluginBrowse();
}

void SafesetCatalogBrowser::releasePluginBrowse() {
  if (m_pluginBrowse == nullptr) return;
  try {
    IPlugins::instance().deleteBrowse(PluginName(m_pluginCode), m_pluginBrowse);
  } catch (...) {
    // The object is the plug-in's; nothing more can be done with it.
    csl::deleteThrownErrorPointer();
  }
  m_pluginBrowse = nullptr;
}

void SafesetCatalogBrowser::openCatalogFile() {
  if (m_safesets.empty()) throw PelmarException(-Status::CANNOT_OPEN_CATALOG);
  m_currentSafeset = m_safesets.front();
  m_currentCatalogPath = catalogFile(m_jobName, m_currentSafeset, *m_agentInfo);
  m_sqlRedirected = false;

  if (m_browseMode != kBrowseModeNone && m_browseMode != kBrowseModeDefault &&
      m_pluginCode != kNoPlugin) {
    const std::string name = PluginName(m_pluginCode);
    releasePluginBrowse();
    m_pluginBrowse = IPlugins::instance().new_browse_restore(name);
    if (m_pluginBrowse == nullptr) throw PelmarException(-Status::BROWSE_ERROR);
    if (!m_cfgService) m_cfgService = std::make_shared<CfgServiceAgentImpl>();
    InitializeConfigService(*m_cfgService);
    m_logService = std::make_shared<LogServiceImpl>(string2code(name));
    m_pluginBrowse->initializeForCatalog(m_currentCatalogPath, m_cfgService, m_logService,
                                         m_browseMode);
    // The request record the plug-in reads: the configuration folder and
    // the job name, cut to its field.
    m_request->configDirectory = m_agentInfo->getConfigDirectory();
    m_request->setJobName(m_jobName);
    m_pluginBrowse->setRequest(m_request.get());
  } else {
    m_stream.reset();
    m_stream.reset(VCatalogStream::OpenExisting(m_currentCatalogPath.c_str()));
    if (!m_stream) throw PelmarException(-Status::CANNOT_OPEN_CATALOG);
  }
  m_safesets.erase(m_safesets.begin());
}

void SafesetCatalogBrowser::reopenForSecondPass() {
  if (m_stream) {
    bool failed = false;
    ReaderCall([&] { return m_stream->Close(nullptr); }, failed);
  }
  m_stream.reset(VCatalogStream::OpenExisting(m_currentCatalogPath.c_str()));
  // As the first open of a catalogue.
  if (!m_stream) throw PelmarException(-Status::CANNOT_OPEN_CATALOG);
}

void SafesetCatalogBrowser::InitializeConfigService(CfgServiceAgentImpl& service) {
  service.setMode(kConfigServiceUtf8Mode);
  service.SetString(kUtf8FilenameKey, "UTF8");
  std::unique_ptr<VTaskData> global = m_agentInfo->loadGlobalConfiguration();
  // A buffer of the configuration's own length: a fixed size would cut a
  // large configuration.
  std::string text;
  global->Serialize(text, 0);
  IoBuffer* buffer = allocIoBuffer(text.size() + 1);
  if (buffer == nullptr) throw PelmarException(-Status::BROWSE_ERROR);
  int loaded = 0;
  if (global->SaveToBuffer(buffer) > 0) loaded = service.LoadFromBuffer(buffer);
  freeIoBuffer(buffer);
  if (loaded < 1) throw PelmarException(-Status::BROWSE_ERROR);
  if (m_credentials.consumerCode == 0) {
    service.SetString(kRunAsUserKey, m_credentials.username);
    service.SetString(kRunAsDomainKey, m_credentials.domain);
    service.SetString(kRunAsPasswordKey, m_credentials.password);
  }
  service.SetString(kPluginsKey, PluginName(m_pluginCode));
}

void SafesetCatalogBrowser::initFilter(const agentdata__ObjectBrowseInfo& request) {
  m_patterns.clear();
  if (request.search) {
    m_universal = buildSearchPatterns(m_patterns, m_startLocation);
    m_browsing = false;
    m_readMode = m_universal ? kReadUniversal : kReadSearch;
    m_level = 1;
  } else {
    const agentdata__ObjectSelector& filter = m_filters.at(0);
    if (!filter.startLocation.empty()) {
      m_startLocation = ovccl::normalizePath(filter.startLocation, "") + "\\";
      if (Part(m_startLocation, kPartRoot) == "$EXCHMAPI$")
        m_startLocation = decodeExchangeMapiPath(m_startLocation);
      if (m_jobType == kJobTypeExchangeVss) {
        m_startLocation = isExchangeVssRoot(m_startLocation)
                              ? exchangeVssSearchPattern(24, m_startLocation)
                              : exchangeVssSearchPattern(25, m_startLocation);
      }
      if (m_nameEncoding == 1) {
        ovccl::Encoding encoding;
        encoding.type = 1;
        try {
          m_startLocation = encoding.fromUTF8(m_startLocation);
        } catch (const std::exception&) {
          throw PelmarException(-Status::UNKNOWN_ERROR);
        }
      }
    } else if (m_jobType == kJobTypeExchangeVss) {
      m_startLocation = exchangeVssSearchPattern(23, exchangeVssRoot());
    }
    if (m_jobType == kJobTypeDpm) m_startLocation = "$DPM$:\\" + filter.startLocation;
    m_browsing = true;
    m_universal = false;
    m_readMode = kReadBrowse;
    m_level = 2;
  }
  m_dataSourceType = DataSourceForPath(m_startLocation);
  if (m_browsing && m_dataSourceType == kExch) {
    m_level = 0;
  } else if (m_dataSourceType == kSqlServer) {
    m_startLocation += "*.FULL";
  }
  m_firstEntry = true;
  m_secondPass = m_level != 1;
}

bool SafesetCatalogBrowser::buildSearchPatterns(std::vector<std::string>& patterns,
                                                std::string& startLocation) {
  m_dataSourceType = DataSourceForPath(startLocation);
  for (const agentdata__ObjectSelector& filter : m_filters) {
    std::string base;
    if (m_dataSourceType == kDpm || m_jobType == kJobTypeDpm) base = "$DPM$:\\";
    base += filter.startLocation;
    if (base.empty()) base = "*:";
    if (filter.recursive) base = ovccl::joinPath(base, "\\.\\", "");
    if (filter.specs.empty()) {
      patterns.push_back(ovccl::joinPath(base, "*.*", ""));
    } else {
      for (const agentdata__ObjectSpec& spec : filter.specs) {
        // SharePoint names carry their type: a plain name matches any.
        patterns.push_back(ovccl::joinPath(
            base, isSharePoint() ? addSharePointTypeWildcard(spec.name) : spec.name, ""));
      }
    }
  }
  if (m_filters.size() > 1) {
    startLocation = "*";
    return true;
  }
  startLocation = patterns.front();
  if (patterns.size() >= 2) {
    VFileName name(startLocation, kNameSpace);
    name.SetPart(kPartFile, "*.*");
    startLocation = name.GetName().ToStdString();
  }
  return false;
}

bool SafesetCatalogBrowser::readEntry(int nameSpace, unsigned readMode, bool first,
                                      VCatalogEntry& entry) {
  return m_stream->ReadEntry(m_startLocation, nameSpace, readMode, first, entry);
}

bool JobsSearchCatalogBrowser::readEntry(int nameSpace, unsigned, bool first,
                                         VCatalogEntry& entry) {
  return m_stream->ReadEntry("*", nameSpace, kReadUniversal, first, entry);
}

bool SafesetCatalogBrowser::getNextItem(CatalogRecords& items, size_t count) {
  const bool fromPlugin = m_pluginBrowse != nullptr && m_browseMode != kBrowseModeNone;
  while (items.size() < count) {
    // Filled in place: the generated record class copies where it could
    // move.
    agentdata__SafesetEntryInfo& record = items.emplace_back();
    ResetNewRecord(record);
    bool got = false;
    try {
      got = fromPlugin ? GetNextObject(record) : getNextItem(record);
    } catch (...) {
      items.pop_back();
      throw;
    }
    if (!got || IsReset(record)) {
      items.pop_back();
      if (!got) break;
    }
  }
  return !items.empty();
}

bool SafesetCatalogBrowser::getNextItem(agentdata__SafesetEntryInfo& record) {
  bool result = false;
  bool held = false;
  VCatalogEntry& entry = *m_entry;
  for (;;) {
    if (!m_stream) return held;
    bool failed = false;
    const bool first = m_firstEntry;
    const bool read =
        ReaderCall([&] { return readEntry(kNameSpace, m_readMode, m_firstEntry, entry); }, failed);
    if (failed) {
      if (!m_browsing) {
        // A damaged catalogue ends a search with what it found so far.
        m_safesets.clear();
        m_secondPass = false;
        m_stream.reset();
        return held;
      }
      if (first) throw PelmarException(Status::CATALOG_NO_MORE_ENTRIES);
      throw PelmarException(-Status::CATALOG_CORRUPT);
    }
    if (!read) {
      if (m_secondPass && m_level == 2) {
        m_secondPass = false;
        reopenForSecondPass();
        m_firstEntry = true;
        continue;
      }
      if (!m_safesets.empty()) {
        openCatalogFile();
        m_firstEntry = true;
        // Each catalogue has its own two passes: containers, then files.
        m_secondPass = m_level != 1;
        continue;
      }
      return held;
    }
    if (m_firstEntry) {
      const int source = DataSourceForPath(entry.m_name.GetName().ToStdString());
      if (source == kSqlServer && m_secondPass && !m_sqlRedirected) {
        // The databases' full backups name the location to list; once per
        // pass, or the same test would hold again under the new filter.
        m_sqlRedirected = true;
        VCatalogEntry full;
        bool readFailed = false;
        const bool found = ReaderCall(
            [&] {
              return m_stream->ReadEntry("*:\\.\\*.FULL", kNameSpace, kReadSearch, true, full);
            },
            readFailed);
        if (found) {
          VFileName location(full.m_name);
          location.SetPart(kPartLastFolder, "");
          location.SetPart(kPartFile, "*");
          m_startLocation = location.GetName().ToStdString();
        }
        m_dataSourceType = kSqlServer;
        continue;
      }
      if (source == kSharePoint) {
        m_dataSourceType = kSharePoint;
        if (m_startLocation.empty()) {
          m_startLocation = "$SPP$:\\*";
          bool readFailed = false;
          ReaderCall([&] { return readEntry(kNameSpace, m_readMode, false, entry); }, readFailed);
        }
      }
      m_firstEntry = false;
    }

    const int kind = ObjectTypeOfKind(entry.m_fileType);
    bool skip;
    if (m_level == 1) {
      skip = kind == kTypeDirectory;
    } else if (m_level == 0) {
      skip = kind == kTypeFile;
    } else {
      skip = m_secondPass ? kind == kTypeFile : kind != kTypeFile;
    }
    if (skip) continue;

    if (matches(entry)) {
      convert(m_startLocation, entry, m_currentSafeset, record);
      result = true;
      if (m_dataSourceType == kExchangeVss &&
          (record.typeCode == 23 || record.typeCode == 24 || record.typeCode == 25)) {
        held = true;
        continue;
      }
      return result;
    }
    if (held) {
      const std::string entryName = entry.m_name.GetName().ToStdString();
      record.spec.name = exchangeVssName(entryName);
      const int type = exchangeVssObjectType(entryName);
      SetRecordType(record, type);
      if (type >= 26 && type <= 28) record.attributes.push_back(ObjectAttributeFlag::to_str(1));
      return true;
    }
  }
}

bool SafesetCatalogBrowser::GetNextObject(agentdata__SafesetEntryInfo& record) {
  ResetRecord(record);
  if (!m_pluginHelper) m_pluginHelper = PluginHelper::create(m_pluginCode);
  bool result = false;
  if (m_pluginBrowse != nullptr) {
    const Plugins::BrowseItem* item = m_pluginBrowse->nextEntries(m_firstEntry, m_startLocation);
    if (item != nullptr && m_pluginHelper) {
      if (m_pluginHelper->acceptEntry(*item, m_browsing)) {
        m_pluginHelper->ConvertToSafesetEntry(*item, m_currentSafeset,
                                              DataSources::instance().code2value(m_pluginCode),
                                              m_nameEncoding, record);
      }
      result = true;
    }
  }
  m_firstEntry = false;
  return result;
}

bool SafesetCatalogBrowser::isSharePoint() const {
  return m_dataSourceType == kSharePoint || m_jobType == kJobTypeSharePoint;
}

bool SafesetCatalogBrowser::matches(VCatalogEntry& entry) {
  // Read in place: most entries need no copy of their name.
  const std::string_view name = NameText(entry.m_name);
  // Every suppressed root is a "$" name: a name without "$" has none.
  if (name.find('$') != std::string_view::npos) {
    const std::string root = entry.m_name.GetPart(kPartRoot).ToStdString();
    for (const char* suppressed : kSuppressedRoots)
      if (root == suppressed) return false;
    if (name == "$CAT$") return false;
  }

  if (m_dataSourceType == kExchMapi && entry.m_fileType == 3) {
    if (entry.m_number32 != 5) return false;
    entry.m_fileType = 2;
  }
  if (isSharePoint()) {
    const std::string element = Part(entry.m_name, kPartFile);
    if (!isNotSharePointSchema(element)) return false;
    if (entry.m_fileType == 3 && isSharePointContainer(element)) {
      // A list or folder recorded as a file: a container to browse into,
      // nothing a search lists.
      if (!m_browsing) return false;
      entry.m_fileType = 2;
    }
  }
  if (IsContainerKind(entry.m_fileType)) {
    if (!m_seenContainers.insert(Lowered(std::string(name))).second) return false;
  }
  if (m_dataSourceType == kExchangeVss && m_jobType == kJobTypeExchangeVss) {
    const int kind = exchangeVssNameKind(std::string(name));
    return kind == 0 || kind == 3 || kind == 6;
  }
  if (m_universal || !m_patterns.empty()) {
    // With several patterns the reader returns everything: the last
    // element must match its pattern's too.
    const bool lastElementToo = m_patterns.size() > 1;
    for (const std::string& text : m_patterns) {
      VFileName pattern(text, kNameSpace);
      if (!entry.m_name.Compare(pattern, kCompareFolders)) continue;
      if (lastElementToo && !entry.m_name.Compare(pattern, kCompareLastElement)) continue;
      return true;
    }
    return false;
  }
  const agentdata__ObjectSelector& filter = m_filters.at(0);
  if (filter.specs.empty() || (m_browsing && entry.m_fileType != 3)) return acceptUnfiltered();
  for (const agentdata__ObjectSpec& spec : filter.specs) {
    VFileName pattern(spec.name, kNameSpace);
    if (entry.m_name.Compare(pattern, kCompareLastElement)) return true;
  }
  return false;
}

int SafesetCatalogBrowser::DataSourceForPath(const std::string& path) {
  if (path.empty()) return kUnknownSource;
  return DataSourceOfRoot(Part(path, kPartRoot));
}

int SafesetCatalogBrowser::DataSourceOfRoot(const std::string& root) {
  static const std::pair<const char*, int> kRoots[] = {
      {"$EXCH$", 7},          {"$EXCHMAPI$", 8}, {"$EXCHANGEVSS$", 16},
      {"$EXCHANGE2010$", 18}, {"$SQL1$", 9},     {"$SQL$", 9},
      {"$VM30$", 13},         {"$SPP$", 14},     {"$DPM$", 17},
  };
  for (const auto& [text, code] : kRoots)
    if (root == text) return code;
  return 0;
}

void SafesetCatalogBrowser::convert(const std::string& startLocation, VCatalogEntry& entry,
                                    uint32_t safeset, agentdata__SafesetEntryInfo& record) {
  // A name already in that type stays as it is; converting would parse it.
  if (entry.m_name.GetNameSpace() != kNameSpace) entry.m_name.ConvertToType(kNameSpace);
  const std::string_view name = NameText(entry.m_name);
  record.safesetId = safeset;
  record.dataSourceCode =
      m_dataSourceType == kUnknownSource ? DataSourceForPath(std::string(name)) : m_dataSourceType;
  record.spec.name.assign(name);
  record.spec.displayName = record.spec.name;
  if (m_nameEncoding == 1) {
    ovccl::Encoding encoding;
    encoding.type = 1;
    try {
      record.spec.displayName = encoding.toUTF8(record.spec.displayName);
      record.spec.name = encoding.toUTF8(record.spec.name);
    } catch (const std::exception&) {
      throw PelmarException(-Status::UNKNOWN_ERROR);
    }
  }
  record.spec.localize = false;
  record.date = dateTimeToString(entry.m_dateTime);
  record.size = static_cast<LONG64>(entry.m_size);
  SetRecordType(record, ObjectTypeOfKind(entry.m_fileType));
  AssignDataSource(record.dataSource, record.dataSourceCode);

  switch (record.dataSourceCode) {
    case kExch:
      if (Part(entry.m_name, kPartRoot) == "$EXCH$")
        record.spec.displayName = getJobExchangeServer(*m_agentInfo, m_jobName, kExch);
      break;
    case kExchMapi: {
      if (Part(entry.m_name, kPartRoot) != "$EXCHMAPI$") {
        record.spec.name = hexEncode(record.spec.name);
      } else {
        record.spec.displayName = getJobExchangeServer(*m_agentInfo, m_jobName, kExchMapi);
      }
      if (!startLocation.empty()) {
        const int type =
            entry.m_number32 == 5
                ? kTypeExchangeMapiMessage
                : exchangeMapiObjectType(startLocation, record.spec.displayName, nullptr);
        SetRecordType(record, type);
        VFileName path(
            buildExchangeObjectPath(startLocation, 1, false, "") + record.spec.displayName,
            kNameSpace);
        record.spec.displayName = path.GetPart(kPartFile).ToStdString();
      }
      record.spec.displayName =
          decodeObjectPath(decodeObjectPath(record.spec.displayName, true), false);
      break;
    }
    case kSqlServer: {
      if (record.typeCode == kTypeDirectory) {
        VFileName location(startLocation, kNameSpace);
        location.SetPart(kPartFile, record.spec.name.c_str());
        record.spec.name = location.GetName().ToStdString();
        SetRecordType(record, kTypeSqlInstance);
        record.spec.localize = record.spec.displayName == "$DEF$";
      } else {
        SetRecordType(record, kTypeSqlDatabase);
        record.spec.displayName = Part(entry.m_name, kPartBaseName);
        record.spec.name = record.spec.displayName + ".*";
      }
      break;
    }
    case kSharePoint:
      if (!m_browsing) {
        record.spec.displayName = normalizeSharePointPath(record.spec.name, false);
      } else if (record.typeCode == kTypeFile) {
        record.spec.displayName = sharePointElementDisplayText(record.spec.name);
        m_lastSharePointFile = record.spec.name;
      } else if (record.typeCode == kTypeDirectory) {
        record.spec.displayName = sharePointElementName(record.spec.name);
        record.spec.localize = isLocalizedSharePointElement(record.spec.name);
        if (entry.m_name.CountComponents() == 0) {
          VFileName full(entry.m_name);
          full.SetPart(kPartFile, record.spec.name.c_str());
          record.spec.name = full.GetName().ToStdString();
        }
      }
      break;
    case kExchangeVss:
      SetRecordType(record, exchangeVssObjectType(std::string(name)));
      record.spec.displayName = unescapeSelectionName(exchangeVssDisplayName(record.spec.name));
      break;
    default:
      break;
  }
  if (!m_browsing) getLocationParts(record.spec.name, record.locationParts);
}

void SafesetCatalogBrowser::getLocationParts(const std::string& path,
                                             std::vector<agentdata__ObjectSpec>& parts) {
  parts.clear();
  // One parse for the root and the parts: this runs for every page.
  VFileName name(path, kNameSpace);
  const int source =
      path.empty() ? kUnknownSource : DataSourceOfRoot(name.GetPart(kPartRoot).ToStdString());
  auto makePart = [](const std::string& partName, const std::string& display, bool localize) {
    agentdata__ObjectSpec spec;
    spec.name = partName;
    spec.displayName = display;
    spec.localize = localize;
    spec.typeCode = kTypeUnknown;
    spec.type = ObjectType::to_str(kTypeUnknown);
    return spec;
  };
  if (source != kSharePoint) {
    const std::string volume = name.GetPart(kPartVolume).ToStdString();
    std::string display = volume + ":";
    if (source == kExch || source == kExchMapi)
      display = getJobExchangeServer(*m_agentInfo, m_jobName, source);
    parts.push_back(makePart(volume, display, false));
  }
  // The components of the directory part (a full name's is never relative).
  const int count = name.CountComponents();
  for (int i = 1; i <= count; ++i) {
    const std::string component = name.GetComponents(i, false, false, false).ToStdString();
    if (source == kSharePoint) {
      parts.push_back(makePart(component, sharePointElementName(component),
                               isLocalizedSharePointElement(component)));
    } else {
      parts.push_back(makePart(component, component, source == kExch || source == kExchMapi));
    }
  }
}

}  // namespace vorm
