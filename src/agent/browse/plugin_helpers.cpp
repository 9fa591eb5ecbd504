#include "agent/browse/plugin_helpers.h"

#include <exception>
#include <sstream>

#include "agent/config/job_source_updates.h"
#include "agent/config/job_types.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/config/token_list.h"
#include "agent/config/xml_document.h"
#include "agent/process/log_service.h"
#include "csl/v_error.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/schema/notification_context.h"
#include "ovccl/encoding.h"
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"
#include "plugins/host/cfg_service_agent_impl.h"
#include "plugins/host/plugin_codes.h"
#include "plugins/host/selection_names.h"
#include "plugins/plugin_interface.h"
#include "plugins/plugins.h"
#include "soappelmar_notificationProxy.h"

namespace vorm {
namespace {

constexpr int32_t kItemTypeFile = 0;
constexpr int32_t kItemTypeDirectory = 1;
constexpr int32_t kTypeDpmReplica = 34;
constexpr int32_t kTypeExchangeServer = 43;
constexpr int32_t kTypeExchangeDatabase = 44;
constexpr int32_t kTypeExchangeServerIncomplete = 45;
constexpr int32_t kTypeExchangeDatabaseIncomplete = 46;
constexpr int32_t kTypeVSphereVm = 54;
constexpr int32_t kTypeVSphereVmIncomplete = 56;
constexpr int32_t kTypeVSphereVmdk = 60;
constexpr int32_t kTypeVolumeImageVolume = 62;
constexpr int32_t kAttributeNonBrowseable = 0;
constexpr int32_t kAttributeNonSelectable = 1;
constexpr int32_t kAttributeNonSearchable = 2;
constexpr int32_t kUnknownCustomObject = 18;
constexpr int32_t kNamedListObject = 1;
constexpr int32_t kInstanceParameter = 73;
constexpr int kVSphereRestoreModeKey = 1425;  // "vSphereRestore.Mode"
constexpr int kVolumeImagePluginCode = 19;
constexpr int kZandrelFacility = 216;
constexpr int kZandrelUnknownType = 8821;
constexpr const char* kDpmEscapes = "\\/:*?<>|%\"";
constexpr const char* kGlobalRootDevice = "\\\\?\\GLOBALROOT\\Device\\";

void AddAttribute(agentdata__SafesetEntryInfo& entry, int32_t flag) {
  const std::string name = ObjectAttributeFlag::to_str(flag);
  for (const std::string& present : entry.attributes)
    if (present == name) return;
  entry.attributes.push_back(name);
}

void SetType(agentdata__SafesetEntryInfo& entry, int32_t type, bool alsoSpec) {
  entry.typeCode = type;
  entry.type = ObjectType::to_str(type);
  if (alsoSpec) {
    entry.spec.typeCode = type;
    entry.spec.type = entry.type;
  }
}

void SetDataSource(agentdata__SafesetEntryInfo& entry, int32_t code) {
  entry.dataSourceCode = code;
  entry.dataSource = DataSourceType::to_str(code);
}

void BrowseAndSelectFlags(const Plugins::BrowseItem& item, agentdata__SafesetEntryInfo& entry) {
  if (!item.browseable) AddAttribute(entry, kAttributeNonBrowseable);
  if (!item.selectable) AddAttribute(entry, kAttributeNonSelectable);
}

// Each property whose key names a CustomObjectId becomes one custom object
// per value.
void PropertiesAsCustomObjects(const Plugins::BrowseItem& item,
                               agentdata__SafesetEntryInfo& entry) {
  for (const auto& [key, values] : item.properties) {
    const int32_t id = CustomObjectId::from_str(key);
    if (id == kUnknownCustomObject) continue;
    for (const std::string& value : values) {
      agentdata__CustomObject object;
      object.objectIdCode = id;
      object.objectId = CustomObjectId::to_str(id);
      object.xmlObject = value;
      entry.customInfo.push_back(std::move(object));
    }
  }
}

std::string ToUtf8(const std::string& text) {
  ovccl::Encoding encoding;
  encoding.ignoreErrors = false;
  encoding.type = 1;
  try {
    return encoding.toUTF8(text);
  } catch (const std::exception&) {
    throw PelmarException(-Status::UNKNOWN_ERROR);
  }
}

}  // namespace

// ---- base ------------------------------------------------------------------

bool PluginHelper::acceptEntry(const Plugins::BrowseItem&, bool) { return true; }
void PluginHelper::ConvertToSafesetEntry(const Plugins::BrowseItem&, uint32_t, int32_t, int32_t,
                                         agentdata__SafesetEntryInfo&) {}
void PluginHelper::getPrefix(Plugins::ICfgService&, std::string&) {}
void PluginHelper::UpdateJobSource(agentdata__JobSource&) {}

std::shared_ptr<PluginHelper> PluginHelper::create(int32_t pluginCode) {
  switch (pluginCode) {
    case 12:
      return std::make_shared<PruvettHelper>();
    case 14:
      return std::make_shared<DravnikHelper>();
    case 15:
      return std::make_shared<EsquaneHelper>();
    case 16:
      return std::make_shared<ZandrelHelper>();
    case 18:
      return std::make_shared<LorvaneHelper>();
    case 19:
      return std::make_shared<RostavalHelper>();
    default:
      return nullptr;
  }
}

void pluginSpecificText(int32_t pluginType, Plugins::ICfgService& configuration,
                        std::string& text) {
  text.clear();
  if (std::shared_ptr<PluginHelper> helper = PluginHelper::create(pluginType))
    helper->getPrefix(configuration, text);
}

// ---- system volume ---------------------------------------------------------

bool PruvettHelper::acceptEntry(const Plugins::BrowseItem& item, bool browsing) {
  if (!browsing) return false;
  return Plugins::BrowseItem::name(item).compare(
             0, std::char_traits<char>::length(kGlobalRootDevice), kGlobalRootDevice) != 0;
}

void PruvettHelper::ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                                          int32_t, int32_t, agentdata__SafesetEntryInfo& entry) {
  entry.safesetId = safesetId;
  SetType(entry, item.type, true);
  SetDataSource(entry, 15);
  entry.spec.name = Plugins::BrowseItem::name(item);
  entry.spec.displayName = Plugins::BrowseItem::displayName(item);
  entry.spec.localize = true;
  entry.date = dateTimeToString(item.date.m_time);
  entry.size = static_cast<LONG64>(item.size);
  BrowseAndSelectFlags(item, entry);
  PropertiesAsCustomObjects(item, entry);
}

// ---- DPM -------------------------------------------------------------------

bool DravnikHelper::acceptEntry(const Plugins::BrowseItem& item, bool browsing) {
  return browsing || item.type == kItemTypeFile;
}

void DravnikHelper::ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                                          int32_t dataSourceType, int32_t nameEncoding,
                                          agentdata__SafesetEntryInfo& entry) {
  entry.safesetId = safesetId;
  SetType(entry, item.type, false);
  SetDataSource(entry, dataSourceType);
  const ovccl::CharacterSet escapes(kDpmEscapes);
  const std::string name = Plugins::BrowseItem::name(item);
  if (item.type == kItemTypeFile || item.type == kItemTypeDirectory) {
    TokenList parts("\\");
    std::vector<std::string> escaped;
    for (const std::string& part : parts.split(name).tokens())
      escaped.push_back(ovccl::escapeCharacters(escapes, part));
    entry.spec.name = TokenList("\\").assign(escaped).join(false);
  } else {
    entry.spec.name = ovccl::escapeCharacters(escapes, name);
  }
  entry.spec.displayName =
      ovccl::unescapeCharacters(escapes, Plugins::BrowseItem::displayName(item));
  if (nameEncoding == 1) {
    entry.spec.displayName = ToUtf8(entry.spec.displayName);
    entry.spec.name = ToUtf8(entry.spec.name);
  }
  entry.spec.localize = true;
  entry.date = dateTimeToString(item.date.m_time);
  entry.size = static_cast<LONG64>(item.size);
  BrowseAndSelectFlags(item, entry);
  if (item.type != kTypeDpmReplica && item.type != kItemTypeDirectory)
    AddAttribute(entry, kAttributeNonSearchable);
}

// ---- Exchange 2010 ---------------------------------------------------------

void EsquaneHelper::ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                                          int32_t, int32_t, agentdata__SafesetEntryInfo& entry) {
  entry.safesetId = safesetId;
  SetType(entry, item.type, true);
  SetDataSource(entry, 18);
  const bool known =
      item.type >= kTypeExchangeServer && item.type <= kTypeExchangeDatabaseIncomplete;
  if (item.type == kTypeExchangeServer || item.type == kTypeExchangeServerIncomplete) {
    entry.spec.name = "$EXCHANGE2010$:";
  } else if (item.type == kTypeExchangeDatabase || item.type == kTypeExchangeDatabaseIncomplete) {
    entry.spec.name = Plugins::BrowseItem::name(item);
  }
  if (known)
    entry.spec.displayName = ::unescapeSelectionName(Plugins::BrowseItem::displayName(item));
  entry.spec.localize = false;
  entry.date = dateTimeToString(isotime{});
  entry.size = 0;
  if (item.type == kTypeExchangeServerIncomplete || item.type == kTypeExchangeDatabaseIncomplete)
    AddAttribute(entry, kAttributeNonSelectable);
  if (item.type == kTypeExchangeDatabase) AddAttribute(entry, kAttributeNonBrowseable);
}

// ---- vSphere ---------------------------------------------------------------

void ZandrelHelper::ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                                          int32_t, int32_t, agentdata__SafesetEntryInfo& entry) {
  entry.safesetId = safesetId;
  SetType(entry, item.type, true);
  SetDataSource(entry, 19);
  BrowseAndSelectFlags(item, entry);
  entry.date = dateTimeToString(isotime{});
  entry.size = static_cast<LONG64>(item.size);
  entry.spec.displayName = Plugins::BrowseItem::displayName(item);
  entry.spec.localize = false;
  const std::string name = Plugins::BrowseItem::name(item);
  if (item.type == kTypeVSphereVm || item.type == kTypeVSphereVmIncomplete) {
    entry.spec.name = "/$VSPHERE$/" + name;
  } else if (item.type == kTypeVSphereVmdk) {
    entry.spec.name = "/" + name;
  } else {
    throw VI18NError(kZandrelFacility, kZandrelUnknownType,
                     VI18NError::Parameter("vorm::ZandrelHelper::ConvertToSafesetEntry"));
  }
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  for (int32_t option = 0; option <= 3; ++option) {
    const std::string key = VSphereRestoreOption::to_str(option);
    const auto found = item.properties.find(key);
    if (found == item.properties.end()) continue;
    agentdata__NamedList list;
    list.soap_default(&context);
    list.field = key;
    list.values = found->second;
    std::ostringstream xml;
    WriteXmlDocument(list, xml, "NamedList");
    agentdata__CustomObject object;
    object.objectIdCode = kNamedListObject;
    object.objectId = CustomObjectId::to_str(kNamedListObject);
    object.xmlObject = xml.str();
    entry.customInfo.push_back(std::move(object));
  }
}

void ZandrelHelper::getPrefix(Plugins::ICfgService& configuration, std::string& text) {
  std::string value;
  if (configuration.GetStringText(kVSphereRestoreModeKey, value) > 0) text = value;
}

// ---- SQL Server 2012 -------------------------------------------------------

void LorvaneHelper::ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                                          int32_t, int32_t, agentdata__SafesetEntryInfo& entry) {
  entry.safesetId = safesetId;
  SetType(entry, item.type, true);
  SetDataSource(entry, 20);
  entry.spec.name = ovccl::allFilesPattern(Plugins::BrowseItem::name(item));
  entry.spec.displayName = Plugins::BrowseItem::displayName(item);
  entry.spec.localize = false;
  entry.date = dateTimeToString(isotime{});
  entry.size = 0;
  BrowseAndSelectFlags(item, entry);
}

// ---- volume image ----------------------------------------------------------

void RostavalHelper::ConvertToSafesetEntry(const Plugins::BrowseItem& item, uint32_t safesetId,
                                           int32_t, int32_t, agentdata__SafesetEntryInfo& entry) {
  entry.safesetId = safesetId;
  SetType(entry, item.type, true);
  SetDataSource(entry, 21);
  entry.spec.name = Plugins::BrowseItem::name(item);
  entry.spec.displayName = Plugins::BrowseItem::displayName(item);
  entry.spec.localize = false;
  entry.date = dateTimeToString(item.date.m_time);
  entry.size = static_cast<LONG64>(item.size);
  BrowseAndSelectFlags(item, entry);
  if (item.type != kTypeVolumeImageVolume) AddAttribute(entry, kAttributeNonSearchable);
  PropertiesAsCustomObjects(item, entry);
}

bool RostavalHelper::GetAllVolumesMountPoints(
    std::map<std::string, std::string, ovccl::string::CaseInsensitiveCompare>& points) {
  static const char* const kPlugin = "VOLUMEIMAGE";
  IPlugins& plugins = IPlugins::instance();
  Plugins::IBrowse* browse = nullptr;
  try {
    browse = plugins.newBrowse(kPlugin);
  } catch (...) {
    csl::deleteThrownErrorPointer();
    return false;
  }
  if (browse == nullptr) return false;
  bool ok = true;
  try {
    auto log = std::make_shared<LogServiceImpl>(kVolumeImagePluginCode);
    auto configuration = std::make_shared<CfgServiceAgentImpl>();
    browse->initialize(configuration, log, 0);
    bool first = true;
    while (const Plugins::BrowseItem* item = browse->nextEntries(first, std::string())) {
      first = false;
      points[Plugins::BrowseItem::name(*item)] = Plugins::BrowseItem::displayName(*item);
    }
    browse->close();
  } catch (...) {
    csl::deleteThrownErrorPointer();
    ok = false;
  }
  try {
    plugins.deleteBrowse(kPlugin, browse);
  } catch (...) {
    csl::deleteThrownErrorPointer();
    ok = false;
  }
  return ok;
}

void RostavalHelper::UpdateJobSource(agentdata__JobSource& source) {
  std::map<std::string, std::string, ovccl::string::CaseInsensitiveCompare> points;
  if (!GetAllVolumesMountPoints(points)) return;
  for (agentdata__ObjectSelector& selector : source.include) {
    if (selector.specs.empty()) continue;
    const auto found = points.find(selector.specs.front().name);
    if (found != points.end()) selector.specs.front().displayName = found->second;
  }
}

// ---- credentials -----------------------------------------------------------

int32_t CredentialConsumerHelper::code2value(int32_t pluginCode) {
  return credentialConsumerOfPlugin(pluginCode);
}

void SQLCustomInfoConverter::convert(std::map<std::string, std::string>& values) {
  values.clear();
  if (m_objects.empty()) return;
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  agentdata__PairList pairs;
  pairs.soap_default(&context);
  std::istringstream xml(m_objects.front().xmlObject);
  agentdata__PairList::readXml(xml, pairs);
  const std::string instance = JobParameterName::to_str(kInstanceParameter);
  for (const agentdata__Pair& pair : pairs.entries) {
    if (ovccl::string::icompare(pair.field, instance) != 0) continue;
    const auto attribute = ::makeSqlBrowseObjectAttribute(pair.value);
    values[pair.field] = ::getAttributeValue(*attribute);
  }
}

void installPluginJobSourceUpdates() {
  installJobSourceUpdater([](int32_t jobType, agentdata__JobSource& source) {
    if (std::shared_ptr<PluginHelper> helper =
            PluginHelper::create(JobTypeManager::convert(jobType)))
      helper->UpdateJobSource(source);
  });
}

}  // namespace vorm
