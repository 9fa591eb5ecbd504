#include "agent/browse/plugin_reader.h"

#include <exception>
#include <stdexcept>

#include "agent/browse/exchange_helper.h"
#include "agent/config/agent_info.h"
#include "agent/config/job_file_keys.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/sharepoint_paths.h"
#include "agent/config/status.h"
#include "agent/process/log_service.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"
#include "ovccl/string_utils.h"
#include "plugins/host/cfg_service_agent_impl.h"
#include "plugins/host/object_name_paths.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/host/selection_names.h"
#include "plugins/plugin_interface.h"

namespace vorm {

namespace plugin_reader {

constexpr const char* kSourcePath = "source\\pluginbrowsercontext";
constexpr const char* kSeparator = "\\";
constexpr int32_t kConfigServiceUtf8Mode = 3;
constexpr int32_t kUtf8Encoding = 0;
constexpr int32_t kAnsiEncoding = 1;
constexpr int32_t kVirtualServerAgentKind = 1;

// Keys this reader writes beyond the job file's own.
constexpr int kVmwareInaccessibleVms = 1260;
constexpr int kPluginSlotCode = 13110;
constexpr int kPluginSlotAccount = 13140;
constexpr int kPluginSlotPassword = 13150;
constexpr int kPluginSlotDomain = 13160;
constexpr int kPluginSlotProfile = 13170;
constexpr int kPluginSlots = 10;

// CredentialConsumer codes.
constexpr int32_t kConsumerLocalSystem = 0;
constexpr int32_t kConsumerSqlServer = 1;
constexpr int32_t kConsumerOracle = 2;
constexpr int32_t kConsumerVmware = 4;
constexpr int32_t kConsumerVCenter = 5;
constexpr int32_t kConsumerNone = 11;

constexpr int32_t kInstanceParameter = 73;

// ObjectType codes.
constexpr int32_t kTypeFile = 0;
constexpr int32_t kTypeDirectory = 1;
constexpr int32_t kTypeSqlInstance = 10;
constexpr int32_t kTypeSqlVirtualInstance = 11;
constexpr int32_t kTypeSqlDatabase = 12;
constexpr int32_t kTypeVmwareHost = 16;
constexpr int32_t kTypeVmwareGuest = 17;
constexpr int32_t kTypeVmwareGuestInaccessible = 19;
constexpr int32_t kTypeVmwareDatastore = 20;
constexpr int32_t kTypeUnknown = 69;

// File-name parts.
constexpr int kRootPart = 12;
constexpr int kPathPart = 13;
constexpr int kLastComponentPart = 14;

// The DPM name characters that travel percent-escaped.
constexpr const char* kDpmEscapedCharacters = "\\/:*?<>|%\"";

void trace(const char* function, int line, const std::string& text) {
  if (!csl::TraceCategory::MAIN) return;
  csl::OVTrace out;
  out.Begin(kSourcePath, function, line) << text;
}

[[noreturn]] void raise(int32_t status) { throw PelmarException(-status); }

// The start location a type falls back to when the request names none.
std::string defaultLocation(int32_t type) {
  switch (type) {
    case job_file::kExch:
      return "$EXCH$:";
    case job_file::kExchMapi:
      return "$EXCHMAPI$:";
    case job_file::kSqlServer:
      return ovccl::joinPath("$SQL1$:", "*", kSeparator);
    case job_file::kOracle:
      return "$ORA$:";
    case job_file::kVmware:
    case 27:
      return "$VM30$:";
    case job_file::kSharePoint:
      return "$SPP$:";
    case job_file::kExchangeVss:
      return "$EXCHANGEVSS$:";
    case job_file::kDpm:
      return "$DPM$:";
    case job_file::kExchange2010:
      return "$EXCHANGE2010$:";
    case job_file::kVSphere:
      return ovccl::joinPath("", "$VSPHERE$", "/");
    case job_file::kVolumeImage:
      return "$VOLUMEIMAGE$:";
    default:
      return {};
  }
}

const agentdata__Pair* findPair(const std::vector<agentdata__Pair>& pairs, const char* field) {
  for (const agentdata__Pair& pair : pairs)
    if (ovccl::string::icompare(pair.field, field) == 0) return &pair;
  return nullptr;
}

// Everything after the first ";" of a VMware display name; whether the name
// names a selectable guest (it has a ";" and does not start with one).
bool cutAtFirstSemicolon(std::string& displayName) {
  const size_t semicolon = displayName.find(';');
  const bool selectable = semicolon != std::string::npos && semicolon != 0;
  if (semicolon != std::string::npos) displayName.erase(0, semicolon + 1);
  return selectable;
}

std::string lastNameOfKind(const Plugins::BrowseItem& item, int32_t kind) {
  std::string text;
  for (const Plugins::BrowseName& name : item.names)
    if (name.kind == kind) text = name.text;
  return text;
}

bool hasNameOfKind(const Plugins::BrowseItem& item, int32_t kind) {
  for (const Plugins::BrowseName& name : item.names)
    if (name.kind == kind) return true;
  return false;
}

// Sets one property of a live object; false when its value does not
// convert (flags are exactly "true" or "false"). Unknown properties are
// ignored.
bool setLiveProperty(agentdata__BrowseLiveObject& object, const std::string& property,
                     const std::string& value) {
  if (property == "type") {
    int32_t type = 0;
    if (!parseDecimalInt32(value, type)) return false;
    object.type = type;
  } else if (property == "hidden" || property == "selectable") {
    bool flag = false;
    if (!ovccl::stringToBool(flag, value)) return false;
    (property == "hidden" ? object.hidden : object.selectable) = flag;
  } else if (property == "id") {
    object.id = value;
  } else if (property == "displayName") {
    object.displayName = value;
  } else if (property == "internalName") {
    object.internalName = value;
  } else if (property == "size") {
    uint64_t size = 0;
    if (!parseDecimalUInt64(value, size)) return false;
    object.size = static_cast<LONG64>(size);
  } else if (property == "objects") {
    // NUL-ended names; text after the last NUL is no name.
    size_t start = 0;
    for (size_t end = value.find('\0'); end != std::string::npos; end = value.find('\0', start)) {
      object.objects.push_back(value.substr(start, end - start));
      start = end + 1;
    }
  }
  return true;
}

}  // namespace plugin_reader

namespace prd = plugin_reader;

PluginReader::PluginReader(int32_t dataSourceType, AgentInfo* agentInfo,
                           const agentdata__ObjectBrowseInfo& request)
    : DataObjectReader(dataSourceType, agentInfo) {
  const agentdata__ObjectSelector& filter = request.filters.at(0);
  m_returnType = filter.returnTypeCode;
  m_locationInitiallyEmpty = filter.startLocation.empty();
  initializePluginBrowser(request);
  buildStartLocation(request);
}

// The browse object goes back through its owner, then the services go.
PluginReader::~PluginReader() = default;

std::string PluginReader::parentAgentName() const {
  ParentAgentFacts facts;
  return agentInfo != nullptr && agentInfo->getParentFacts(facts) ? facts.virtualServerName
                                                                  : std::string();
}

int PluginReader::parentAgentKind() const {
  ParentAgentFacts facts;
  return agentInfo != nullptr && agentInfo->getParentFacts(facts) ? facts.kind : 0;
}

void PluginReader::initializePluginBrowser(const agentdata__ObjectBrowseInfo& request) {
  static const char* const kFunction = "vorm::PluginReader::initializePluginBrowser";
  const agentdata__Credentials& credentials = request.credentials;
  const int32_t consumer = credentials.consumerCode;
  const std::string& startLocation = request.filters.at(0).startLocation;
  try {
    m_cfgService = std::make_shared<CfgServiceAgentImpl>();
    m_cfgService->setMode(prd::kConfigServiceUtf8Mode);
    CfgServiceAgentImpl& service = *m_cfgService;
    int initializeFlag = 0;
    // The server or instance, and the SQL login when the request gives one.
    const auto setSqlKeys = [&](const std::string& server) {
      service.SetString(job_file::kSqlName, server);
      if (consumer != prd::kConsumerSqlServer) return;
      service.SetString(job_file::kSqlUser, credentials.username);
      service.SetString(job_file::kSqlPassword, credentials.password);
    };

    switch (dataSourceType) {
      case job_file::kExchMapi:
      case job_file::kExchangeVss:
      case job_file::kDpm:
      case job_file::kExchange2010:
        m_nameEncoding = prd::kUtf8Encoding;
        service.SetString(job_file::kFilenameEncoding, NameEncoding::to_str(prd::kUtf8Encoding));
        m_pluginName = dataSourceType == job_file::kExchMapi      ? "EXCHMAPI"
                       : dataSourceType == job_file::kExchangeVss ? "EXCHANGE_VSS"
                       : dataSourceType == job_file::kDpm         ? "DPM"
                                                                  : "EXCHANGE_2010";
        break;
      case job_file::kExch:
        m_pluginName = "EXCH";
        break;
      case job_file::kVault:
        m_pluginName = "VAULT";
        break;
      case job_file::kSqlServer:
        m_pluginName = "SQLSERVER_70";
        if (!startLocation.empty()) {
          VFileName name(ovccl::joinPath(m_fromUtf8.fromUTF8(startLocation), "", prd::kSeparator));
          setSqlKeys(name.GetComponents(2, true, false, false).ToStdString());
        } else {
          setSqlKeys(parentAgentName());
        }
        break;
      case job_file::kOracle:
        m_pluginName = "ORACLE";
        if (startLocation.empty()) prd::raise(Status::INVALID_FILTERS);
        service.SetString(job_file::kOracleName, ovccl::removeTrailingSeparator(startLocation));
        if (consumer == prd::kConsumerOracle) {
          service.SetString(job_file::kOracleUser, credentials.username);
          service.SetString(job_file::kOraclePassword, credentials.password);
        }
        m_nameEncoding = prd::kUtf8Encoding;
        break;
      case job_file::kVmware:
      case 27:
        m_pluginName = "VMWARE";
        if (consumer == prd::kConsumerVmware || consumer == prd::kConsumerVCenter) {
          service.SetString(job_file::kVmwareUser, credentials.username);
          service.SetString(job_file::kVmwarePassword, credentials.password);
          if (consumer == prd::kConsumerVCenter)
            service.SetString(job_file::kVmwareDomain, credentials.domain);
          service.SetBool(job_file::kVmwareUseVCenter, consumer == prd::kConsumerVCenter);
          if (consumer == prd::kConsumerVCenter) service.SetBool(prd::kVmwareInaccessibleVms, true);
          if (!credentials.profile.empty())
            service.SetString(job_file::kVmwareHost, credentials.profile);
        }
        break;
      case job_file::kSharePoint: {
        m_pluginName = "SHAREPOINT";
        m_nameEncoding = prd::kUtf8Encoding;
        service.SetString(job_file::kSharePointHost, parentAgentName());
        if (credentials.customInfo.empty()) prd::raise(Status::INVALID_CREDENTIALS);
        const std::vector<agentdata__Pair> pairs =
            readPairListText(credentials.customInfo.back().xmlObject);
        if (!pairs.empty()) {
          std::string instance = "$DEFAULT$";
          std::string database = "$DEFAULT$";
          if (const agentdata__Pair* pair = prd::findPair(pairs, "INSTANCE"))
            instance = pair->value;
          if (const agentdata__Pair* pair = prd::findPair(pairs, "DATABASE"))
            database = pair->value;
          service.SetString(job_file::kSharePointInstance, instance);
          service.SetString(job_file::kSharePointDatabase, database);
          const agentdata__Pair* type = prd::findPair(pairs, "TYPE");
          if (type == nullptr || type->value == "SQL_SERVER") {
            service.SetString(job_file::kSharePointUser, credentials.username);
            service.SetString(job_file::kSharePointPassword, credentials.password);
          } else {
            service.SetString(job_file::kRunAsUser, credentials.username);
            service.SetString(job_file::kRunAsDomain, credentials.domain);
            service.SetString(job_file::kRunAsPassword, credentials.password);
          }
        }
        break;
      }
      case job_file::kBmr:
        m_pluginName = "SV";
        break;
      case job_file::kVSphere:
        m_pluginName = "VSPHERE";
        break;
      case job_file::kSql2012:
        m_pluginName = "SQL_2012";
        if (!startLocation.empty()) {
          const auto attribute = makeSqlBrowseObjectAttribute(startLocation);
          setSqlKeys(parentAgentName() + "\\" + getAttributeValue(*attribute));
        } else {
          setSqlKeys(parentAgentName());
        }
        break;
      case job_file::kVolumeImageSqlVolumes:
        initializeFlag = 1;
        m_pluginName = "VOLUMEIMAGE";
        break;
      case job_file::kVolumeImage:
        m_pluginName = "VOLUMEIMAGE";
        break;
      default:
        prd::raise(Status::INVALID_FILTERS);
    }

    if (copyGlobalConfiguration(*agentInfo, service) < 1) prd::raise(Status::BROWSE_ERROR);

    if (consumer == prd::kConsumerLocalSystem) {
      if (dataSourceType == job_file::kExchMapi) {
        const int32_t wanted = string2code(m_pluginName);
        for (int i = 0; i < prd::kPluginSlots; ++i) {
          std::string slot;
          service.GetTaskData().GetValue(prd::kPluginSlotCode + i, slot);
          if (slot.empty() || string2code(slot) != wanted) continue;
          service.SetString(prd::kPluginSlotAccount + i, credentials.username);
          service.SetString(prd::kPluginSlotDomain + i, credentials.domain);
          service.SetString(prd::kPluginSlotProfile + i, credentials.profile);
          if (credentials.passwordChanged)
            service.SetEncryptedString(prd::kPluginSlotPassword + i, credentials.password);
          break;
        }
      } else {
        service.SetString(job_file::kRunAsUser, credentials.username);
        service.SetString(job_file::kRunAsDomain, credentials.domain);
        service.SetString(job_file::kRunAsPassword, credentials.password);
      }
    }

    service.SetString(job_file::kPlugins, m_pluginName);
    prd::trace(kFunction, __LINE__, "Plugin Name: pluginName[" + m_pluginName + "]");
    m_logService = std::make_shared<LogServiceImpl>(string2code(m_pluginName));

    try {
      m_browse = newPluginBrowse(m_pluginName);
      if (m_browse &&
          (dataSourceType == job_file::kVolumeImage ||
           dataSourceType == job_file::kVolumeImageSqlVolumes) &&
          parentAgentKind() == prd::kVirtualServerAgentKind) {
        if (!loadDevices()) prd::raise(Status::BROWSE_ERROR);
        for (const agentdata__DeviceInfo& device : *devices) m_browse->addVolumeName(device.name);
      }
    } catch (VError* error) {
      delete error;
      prd::raise(Status::BROWSE_ERROR);
    } catch (...) {
      prd::raise(Status::BROWSE_ERROR);
    }
    if (!m_browse) prd::raise(Status::BROWSE_ERROR);
    m_browse->initialize(m_cfgService, m_logService, initializeFlag);
  } catch (const PelmarException&) {
    throw;
  } catch (const std::exception& error) {
    prd::trace(kFunction, __LINE__, std::string("ERROR: ") + error.what());
    prd::raise(Status::CANNOT_CONVERT_TO_ANSI);
  }
}

void PluginReader::buildStartLocation(const agentdata__ObjectBrowseInfo& request) {
  const agentdata__ObjectSelector& filter = request.filters.at(0);
  m_location = filter.startLocation;
  const auto applyDefault = [&] {
    if (m_location.empty()) m_location = prd::defaultLocation(dataSourceType);
  };
  const auto setPrefix = [&] { m_namePrefix = ovccl::joinPath(m_location, "", prd::kSeparator); };
  switch (dataSourceType) {
    case job_file::kExch:
    case job_file::kSharePoint:
    case job_file::kDpm:
    case job_file::kVolumeImage:
      applyDefault();
      setPrefix();
      break;
    case job_file::kExchMapi:
      applyDefault();
      m_location = decodeExchangeMapiPath(m_location);
      setPrefix();
      break;
    case job_file::kExchangeVss:
    case job_file::kExchange2010:
      applyDefault();
      m_location = unescapeSelectionName(m_location);
      setPrefix();
      break;
    case job_file::kSqlServer:
    case job_file::kVmware:
    case 27:
    case job_file::kVSphere:
      applyDefault();
      break;
    case job_file::kOracle:
      m_location = prd::defaultLocation(job_file::kOracle);
      break;
    default:
      break;
  }
  if (dataSourceType != job_file::kVmware && dataSourceType != 27 &&
      dataSourceType != job_file::kVSphere) {
    m_location = ovccl::joinPath(m_location, "", prd::kSeparator);
    if (dataSourceType == job_file::kExchMapi || dataSourceType == job_file::kSharePoint)
      m_location = ovccl::appendDotMarker(m_location, false);
    const std::string& spec = filter.specs.at(0).name;
    m_location += spec.empty() ? "*" : spec;
    m_location = ovccl::normalizePath(m_location, prd::kSeparator);
  }
  prd::trace("vorm::PluginReader::buildStartLocation", __LINE__,
             "Location: m_location[" + m_location + "]");
  if (m_nameEncoding == prd::kAnsiEncoding) {
    try {
      m_location = m_fromUtf8.fromUTF8(m_location);
    } catch (const std::exception&) {
      prd::raise(Status::CANNOT_CONVERT_TO_ANSI);
    }
  }
}

std::string PluginReader::getSeparator() {
  return dataSourceType == job_file::kVSphere ? "/" : DataObjectReader::getSeparator();
}

std::shared_ptr<Plugins::CredentialsInfo> PluginReader::makeSqlCredentialsInfo() {
  if (dataSourceType != job_file::kSql2012) return nullptr;
  auto info = std::make_shared<Plugins::CredentialsInfo>();
  info->method = 0;
  info->consumer = prd::kConsumerNone;
  std::string user;
  if (m_cfgService->GetStringText(job_file::kSqlUser, user) > 0) {
    info->userName = user;
    m_cfgService->GetStringText(job_file::kSqlPassword, info->password);
    info->consumer = prd::kConsumerSqlServer;
  } else if (m_cfgService->GetStringText(job_file::kRunAsUser, user) > 0) {
    info->userName = user;
    m_cfgService->GetStringText(job_file::kRunAsPassword, info->password);
    m_cfgService->GetStringText(job_file::kRunAsDomain, info->domain);
    info->consumer = prd::kConsumerLocalSystem;
  }
  info->passwordChanged = true;
  const auto attribute = makeSqlBrowseObjectAttribute(m_location);
  info->customValues[JobParameterName::to_str(prd::kInstanceParameter)] =
      getAttributeValue(*attribute);
  return info;
}

void PluginReader::verifyCredentials() {
  static const char* const kFunction = "vorm::PluginReader::verifyCredentials";
  std::shared_ptr<Plugins::CredentialsInfo> info = makeSqlCredentialsInfo();
  if (!info) return;
  const int32_t result = m_browse->verifyCredentials(info, 0);
  switch (result) {
    case 0:
      prd::trace(kFunction, __LINE__, "Credentials validated.");
      return;
    case -1:
      prd::trace(kFunction, __LINE__,
                 "ERROR: Validate credentials call is not implemented for this datasource.");
      prd::raise(Status::CREDENTIAL_GENERAL_FAILURE);
    case 8:
      prd::trace(kFunction, __LINE__, "ERROR: Invalid credentials");
      prd::raise(Status::INVALID_CREDENTIALS);
    default:
      prd::trace(kFunction, __LINE__, "ERROR: An error occurred validating credentials.");
      prd::raise(Status::CREDENTIAL_GENERAL_FAILURE);
  }
}

bool PluginReader::getNextItem(std::vector<agentdata__ObjectEntryInfo>& items, uint64_t pageSize) {
  static const char* const kFunction = "vorm::PluginReader::getNextItem";
  prd::trace(kFunction, __LINE__, "pageSize[" + std::to_string(pageSize) + "]");
  const bool more = DataObjectReader::getNextItem(items, pageSize);
  prd::trace(kFunction, __LINE__, std::string("result[") + (more ? "true" : "false") + "]");
  return more;
}

bool PluginReader::getNextItem(agentdata__ObjectEntryInfo& entry) {
  if (m_firstCall) verifyCredentials();
  for (;;) {
    const Plugins::BrowseItem* item = m_browse->nextEntries(m_firstCall, m_location);
    if (m_firstCall && item == nullptr && dataSourceType == job_file::kSqlServer)
      prd::raise(Status::INVALID_CREDENTIALS);
    m_firstCall = false;
    if (item == nullptr) return false;
    agentdata__ObjectEntryInfo converted;
    convertToDataObject(*item, converted);
    const bool keep = m_returnType == 2 || (m_returnType == 0 && converted.browseable) ||
                      (m_returnType == 1 && !converted.browseable);
    if (!keep) continue;
    prd::trace("vorm::PluginReader::getNextItem", __LINE__, "found[" + converted.spec.name + "]");
    entry = converted;
    return true;
  }
}

void PluginReader::convertToDataObject(const Plugins::BrowseItem& item,
                                       agentdata__ObjectEntryInfo& entry) {
  entry.selectable = true;
  entry.size = 0;
  entry.browseable = item.browseable;
  std::string text = item.names.empty() ? std::string() : item.names.front().text;
  if (m_nameEncoding == prd::kAnsiEncoding) {
    try {
      text = m_toUtf8.toUTF8(text);
    } catch (const std::exception&) {
      prd::raise(Status::CANNOT_CONVERT_TO_UTF8);
    }
  }
  if (dataSourceType == job_file::kExchangeVss || dataSourceType == job_file::kExchange2010)
    text = escapeSelectionName(text);
  else if (dataSourceType == job_file::kDpm)
    text = ovccl::escapeCharacters(ovccl::CharacterSet(prd::kDpmEscapedCharacters), text);

  VFileName name(text);
  agentdata__ObjectSpec& spec = entry.spec;
  spec.displayName = name.GetPart(prd::kLastComponentPart).ToStdString();
  spec.localize = false;
  const std::string wholeText = name.GetName().ToStdString();
  spec.name = m_locationInitiallyEmpty ? ovccl::normalizePath(wholeText, prd::kSeparator)
                                       : spec.displayName;
  const auto prefixName = [&] {
    if (m_locationInitiallyEmpty) spec.name = m_namePrefix + spec.name;
  };

  switch (dataSourceType) {
    case job_file::kExch:
    case job_file::kOracle:
    case job_file::kVault:
    case job_file::kSharePoint:
    case job_file::kBmr:
      entry.typeCode = entry.browseable ? prd::kTypeDirectory : prd::kTypeFile;
      spec.localize = isLocalizedSharePointElement(spec.name);
      spec.displayName = sharePointElementName(spec.name);
      prefixName();
      break;
    case job_file::kExchMapi: {
      entry.typeCode = item.type;
      if (name.GetPart(prd::kRootPart).ToStdString() != "$EXCHMAPI$") {
        spec.name = hexEncode(spec.name);
        spec.localize = true;
      }
      prefixName();
      const std::string objectPath =
          buildExchangeObjectPath(m_namePrefix + spec.displayName, 0, false, std::string());
      VFileName objectName(objectPath);
      spec.displayName =
          decodeObjectPath(objectName.GetPart(prd::kLastComponentPart).ToStdString(), false);
      break;
    }
    case job_file::kSqlServer: {
      const std::string pathPart = name.GetPart(prd::kPathPart).ToStdString();
      const int components = name.CountComponents();
      if (components == 1) {
        spec.localize = spec.displayName == "$DEF$";
        entry.typeCode = prd::kTypeSqlInstance;
        const std::string server = ovccl::removeTrailingSeparator(pathPart);
        if (server != parentAgentName() && parentAgentKind() != prd::kVirtualServerAgentKind) {
          spec.displayName = ovccl::joinPath(server, spec.displayName, prd::kSeparator);
          entry.typeCode = prd::kTypeSqlVirtualInstance;
        }
      } else {
        entry.typeCode = prd::kTypeSqlDatabase;
        spec.name += ".*";
      }
      break;
    }
    case job_file::kVmware:
      if (entry.browseable) {
        entry.typeCode = prd::kTypeVmwareHost;
        entry.selectable = true;
        spec.localize = true;
        spec.displayName = "$VM30$";
      } else {
        entry.typeCode =
            item.selectable ? prd::kTypeVmwareGuest : prd::kTypeVmwareGuestInaccessible;
        if (!item.selectable) entry.selectable = false;
        spec.displayName = text;
        spec.name = text;
        if (!prd::cutAtFirstSemicolon(spec.displayName)) entry.selectable = false;
        ovccl::unescapeInPlace(spec.displayName, '%');
      }
      prefixName();
      break;
    case job_file::kExchangeVss:
    case job_file::kExchange2010: {
      const bool vss = dataSourceType == job_file::kExchangeVss;
      entry.browseable = item.browseable;
      entry.selectable = vss ? item.browseable : true;
      VFileName location(m_location);
      const int components = location.CountComponents();
      if (vss)
        entry.typeCode = components == 0   ? 23
                         : components == 1 ? 24
                         : components == 2 ? 25
                                           : prd::kTypeUnknown;
      else
        entry.typeCode = components == 0 ? 43 : components == 1 ? 44 : prd::kTypeUnknown;
      prefixName();
      if (prd::hasNameOfKind(item, 1)) spec.displayName = prd::lastNameOfKind(item, 1);
      spec.localize = false;
      break;
    }
    case job_file::kDpm:
      entry.browseable = item.browseable;
      entry.selectable = item.selectable;
      entry.typeCode = item.type;
      spec.displayName = Plugins::BrowseItem::displayName(item);
      prefixName();
      break;
    case job_file::kVSphere:
      entry.typeCode = item.type;
      entry.selectable = item.selectable;
      spec.displayName = Plugins::BrowseItem::displayName(item);
      spec.name = text;
      spec.localize = m_locationInitiallyEmpty;
      break;
    case job_file::kSql2012:
      entry.typeCode = item.type;
      entry.selectable = item.selectable;
      spec.displayName = Plugins::BrowseItem::displayName(item);
      spec.name = Plugins::BrowseItem::name(item);
      spec.localize = nameNeedsLocalization(&item);
      break;
    case job_file::kVolumeImage:
    case job_file::kVolumeImageSqlVolumes:
      entry.typeCode = item.type;
      entry.selectable = item.selectable;
      spec.displayName = Plugins::BrowseItem::displayName(item);
      spec.name = text;
      spec.localize = m_locationInitiallyEmpty;
      entry.size = static_cast<LONG64>(item.size);
      break;
    case 27:
      if (entry.browseable) {
        entry.typeCode = prd::kTypeVmwareHost;
        entry.selectable = true;
        spec.localize = true;
        spec.displayName = "$ROOT$";
      } else {
        entry.typeCode = prd::kTypeVmwareDatastore;
        entry.selectable = item.selectable;
        spec.displayName = text;
        spec.name = text;
        if (!prd::cutAtFirstSemicolon(spec.displayName)) entry.selectable = false;
      }
      break;
    default:
      prd::raise(Status::BROWSE_ERROR);
  }
}

bool PluginReader::getLiveObjects(std::vector<agentdata__BrowseLiveObject>& objects,
                                  std::string& rootId) {
  static const char* const kFunction = "vorm::PluginReader::getLiveObjects";
  if (!m_browse) return false;
  Plugins::LiveObjectList* list = nullptr;
  std::string text;
  if (!m_browse->getLiveObjectList(list, text)) return false;
  // Whatever happens below, the list goes back to the plug-in.
  struct ListReturn {
    Plugins::IBrowse* browse;
    Plugins::LiveObjectList* list;
    const std::string& text;
    ~ListReturn() {
      try {
        browse->releaseLiveObjectList(list, text);
      } catch (VError* error) {
        delete error;
      } catch (...) {
      }
    }
  } giveBack{m_browse.get(), list, text};

  objects.clear();
  rootId = text;
  if (list == nullptr) return true;
  for (const Plugins::LiveObject& properties : *list) {
    agentdata__BrowseLiveObject object;
    object.type = 0;
    object.hidden = false;
    object.selectable = true;
    object.size = 0;
    for (const auto& [property, value] : properties) {
      if (!prd::setLiveProperty(object, property, value)) {
        prd::trace(kFunction, __LINE__, "ERROR: Failed to convert '" + property + "' field.");
        return false;
      }
    }
    objects.push_back(object);
  }
  return true;
}

}  // namespace vorm
