// Object selectors: selection strings of a job's data source read into
// start location, containers and objects, and written back. The strings are
// Windows texts (vSphere: "/" separated) carried by job files; they never
// name a file of this host.

#include "agent/config/object_selectors.h"

#include <string>
#include <vector>

#include "agent/config/agent_constants.h"
#include "agent/config/exchange_mapi_paths.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/sharepoint_paths.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "management/schema/linked_copies.h"
#include "ovccl/base64.h"
#include "ovccl/escaping.h"
#include "ovccl/path_utils.h"
#include "plugins/host/object_name_paths.h"
#include "plugins/host/selection_names.h"
#include "soapH.h"

namespace object_selectors {

// Data-source codes.
constexpr hw_int32 kLocalFile = 0;
constexpr hw_int32 kUncFile = 1;
constexpr hw_int32 kNfsFile = 2;
constexpr hw_int32 kExch = 7;
constexpr hw_int32 kExchMapi = 8;
constexpr hw_int32 kSqlServer = 9;
constexpr hw_int32 kVmware = 13;
constexpr hw_int32 kSharePoint = 14;
constexpr hw_int32 kExchangeVss = 16;
constexpr hw_int32 kDpm = 17;
constexpr hw_int32 kExchange2010 = 18;
constexpr hw_int32 kVsphere = 19;
constexpr hw_int32 kSql2012 = 20;
constexpr hw_int32 kVolumeImage = 21;
constexpr hw_int32 kMapFile = 26;

// Object types.
constexpr hw_int32 kSqlInstance = 10;
constexpr hw_int32 kSqlDatabase = 12;
constexpr hw_int32 kVmwareHost = 16;
constexpr hw_int32 kDatasetId = 21;
constexpr hw_int32 kExchangeVssServer = 23;
constexpr hw_int32 kExchangeVssStorageGroup = 24;
constexpr hw_int32 kExchangeVssDatabase = 25;
constexpr hw_int32 kExchange2010Server = 43;
constexpr hw_int32 kExchange2010Database = 44;
constexpr hw_int32 kVsphereGroup = 53;
constexpr hw_int32 kVsphereVm = 54;
constexpr hw_int32 kVolumeImageVolume = 62;
constexpr hw_int32 kUnknownObject = 69;

constexpr int kWindowsNames = 8;
constexpr int kSlashNames = 2;
constexpr int kPartVolume = 6;
constexpr int kPartLastDirectory = 7;
constexpr int kPartBaseName = 8;
constexpr int kPartDirectory = 13;
constexpr int kPartFinalElement = 14;

constexpr const char* kDatasetOpen = "<#";
constexpr const char* kDatasetClose = ">";
constexpr const char* kSqlDefaultInstanceToken = "$DEF$";
constexpr char kIdentifierSeparator = ';';
constexpr char kPercentEscape = '%';
// What a VMware host name may not hold unescaped in a selection string.
constexpr const char* kHostNameEscapes = "\\/:;*?<>|%\",";

std::string Part(VFileName& name, int part) { return name.GetPart(part).ToStdString(); }

std::string Component(VFileName& name, int index) {
  return name.GetComponents(index, false, false, false).ToStdString();
}

bool HasWildcard(const std::string& text) {
  return text.find_first_of(vorm::kWildcardCharacters) != std::string::npos;
}

std::string AfterIdentifier(const std::string& text) {
  const size_t separator = text.find(kIdentifierSeparator);
  return separator == std::string::npos ? text : text.substr(separator + 1);
}

std::string DecodeBase64(const std::string& text) {
  std::string decoded;
  if (!ovccl::Base64::decode(text, decoded)) throw ovccl::Base64::decode_failure();
  return decoded;
}

std::string EncodeBase64(const std::string& text) {
  std::string encoded;
  if (!ovccl::Base64::encode(text, encoded, 0)) throw ovccl::Base64::encode_failure();
  return encoded;
}

void ClearFinalElement(VFileName& name) {
  if (name.SetPart(kPartFinalElement, "", false) > 0) return;
  // A bare element is the whole name, and VFileName renders no empty name.
  if (Part(name, kPartVolume).empty() && Part(name, kPartDirectory).empty()) {
    name = VFileName("", name.GetNameSpace());
    return;
  }
  name.SetPart(kPartFinalElement, "", true);  // raises the refusal
}

agentdata__ObjectSpec NewSpec(const std::string& name, const std::string& displayName) {
  agentdata__ObjectSpec spec;
  spec.name = name;
  spec.displayName = displayName;
  return spec;
}

// The Exchange VSS level of a selection from its directory levels: server,
// storage group, database; a wildcard storage group selects the server.
hw_int32 ExchangeVssType(VFileName& name) {
  switch (name.CountComponents()) {
    case 1:
      return kExchangeVssServer;
    case 2:
      return HasWildcard(Component(name, 2)) ? kExchangeVssServer : kExchangeVssStorageGroup;
    case 3:
      return kExchangeVssDatabase;
    default:
      return kUnknownObject;
  }
}

hw_int32 Exchange2010Type(VFileName& name, const std::string& object) {
  switch (name.CountComponents()) {
    case 1:
      return HasWildcard(object) ? kExchange2010Server : kExchange2010Database;
    case 2:
      return HasWildcard(Component(name, 2)) ? kExchange2010Server : kExchange2010Database;
    default:
      return kUnknownObject;
  }
}

// The object element of a path's final element `object`; `name` still
// holds the final element.
agentdata__ObjectSpec ObjectElement(hw_int32 dataSource, VFileName& name,
                                    const std::string& object) {
  agentdata__ObjectSpec spec = NewSpec(object, object);
  switch (dataSource) {
    case kSqlServer:
      spec.displayName = Part(name, kPartBaseName);
      spec.typeCode = kSqlInstance;
      spec.localize = spec.displayName == kSqlDefaultInstanceToken;
      break;
    case kVmware:
      spec.displayName = AfterIdentifier(object);
      ovccl::unescapeInPlace(spec.displayName, kPercentEscape);
      break;
    case kExchangeVss:
      spec.displayName = AfterIdentifier(object);
      spec.typeCode = ExchangeVssType(name);
      break;
    case kExchange2010:
      spec.displayName = AfterIdentifier(object);
      spec.typeCode = Exchange2010Type(name, object);
      break;
    case kVsphere:
      // A virtual machine is its identifier and its Base64 name; a group is
      // its Base64 name alone, kept decoded.
      spec.displayName = DecodeBase64(AfterIdentifier(object));
      if (object.find(kIdentifierSeparator) != std::string::npos) {
        spec.typeCode = kVsphereVm;
      } else {
        spec.name = spec.displayName;
        spec.typeCode = kVsphereGroup;
      }
      break;
    case kSql2012: {
      spec.name = name.GetName().ToStdString();
      const auto attribute = makeSqlBrowseObjectAttribute(spec.name);
      spec.displayName = getDatabaseAttribute(*attribute);
      if (spec.displayName.empty()) spec.displayName = vorm::kSelectAllWildcard;
      spec.typeCode = kSqlDatabase;
      break;
    }
    case kVolumeImage:
      spec.name = name.GetName().ToStdString();
      spec.displayName = Part(name, kPartBaseName);
      spec.typeCode = kVolumeImageVolume;
      break;
    default:
      break;
  }
  return spec;
}

agentdata__ObjectSpec ContainerElement(hw_int32 dataSource, VFileName& name,
                                       const std::string& level) {
  agentdata__ObjectSpec spec = NewSpec(level, level);
  if (dataSource == kExchMapi) {
    spec.displayName = buildExchangeObjectPath(name.GetName().ToStdString() + level, 0, true, "");
  } else if (dataSource == kSharePoint) {
    spec.displayName = vorm::sharePointElementDecodedName(level);
  }
  return spec;
}

// The head element of a start location; `name` may lose its directory
// levels where the head stands for them. `first` is the first directory
// level shown after the head.
agentdata__ObjectSpec HeadElement(hw_int32 dataSource, VFileName& name, int& first,
                                  bool& showLevels) {
  const std::string volume = Part(name, kPartVolume);
  agentdata__ObjectSpec head = NewSpec(volume, volume + vorm::kDriveSeparator);
  switch (dataSource) {
    case kUncFile:
    case kNfsFile:
      head.displayName = volume;
      break;
    case kVsphere:
      head.displayName = ovccl::joinPath(volume, "", vorm::kSlashSeparator);
      break;
    case kExch:
    case kExchMapi: {
      VFileName server("", kWindowsNames);
      if (!volume.empty()) server.SetPart(kPartVolume, volume.c_str(), true);
      const std::string firstLevel = Component(name, 1);
      if (!firstLevel.empty()) server.SetPart(kPartLastDirectory, firstLevel.c_str(), true);
      head.name = server.GetName().ToStdString();
      if (dataSource == kExchMapi) head.name = vorm::encodeExchangeMapiPath(head.name);
      head.displayName = Part(server, kPartDirectory);
      first = 2;
      break;
    }
    case kSqlServer:
      head.name = name.GetName().ToStdString();
      head.displayName = Part(name, kPartBaseName);
      head.typeCode = kSqlInstance;
      head.localize = head.displayName == kSqlDefaultInstanceToken;
      showLevels = false;
      break;
    case kVmware:
      head.name = name.GetName().ToStdString();
      head.displayName = Part(name, kPartDirectory);
      showLevels = false;
      break;
    case kSharePoint: {
      head.name = name.GetName().ToStdString();
      const std::string firstLevel = Component(name, 1);
      head.displayName = vorm::sharePointElementName(firstLevel);
      head.localize = vorm::isLocalizedSharePointElement(firstLevel);
      first = 2;
      break;
    }
    case kExchangeVss:
    case kExchange2010:
      // The server stands at the head; the levels below it follow.
      head.name = head.displayName = Component(name, 1);
      first = 2;
      break;
    case kSql2012: {
      head.name = name.GetName().ToStdString();
      head.displayName = getAttributeValue(*makeSqlBrowseObjectAttribute(head.name));
      head.typeCode = kSqlInstance;
      head.localize = isDefaultSqlInstanceName(head.displayName);
      showLevels = false;
      break;
    }
    default:
      break;
  }
  return head;
}

agentdata__ObjectSpec LevelElement(hw_int32 dataSource, const std::string& level) {
  agentdata__ObjectSpec element = NewSpec(level, level);
  const bool identified = level.find(kIdentifierSeparator) != std::string::npos;
  switch (dataSource) {
    case kExch:
      element.localize = true;
      break;
    case kExchMapi:
      element.localize = true;
      element.displayName = decodeObjectPath(level, false);
      if (element.displayName.find(kIdentifierSeparator) != std::string::npos)
        element.displayName = unescapeSelectionName(AfterIdentifier(element.displayName));
      break;
    case kExchangeVss:
    case kExchange2010:
      if (identified) element.displayName = unescapeSelectionName(AfterIdentifier(level));
      break;
    case kVmware:
    case kVsphere:
      if (identified) element.displayName = AfterIdentifier(level);
      break;
    case kSharePoint:
      element.displayName = vorm::sharePointElementName(level);
      element.localize = vorm::isLocalizedSharePointElement(level);
      break;
    case kDpm:
      element.displayName = ovccl::unescapeCharacters(ovccl::CharacterSet(), level);
      break;
    default:
      break;
  }
  return element;
}

void LinkTo(struct soap* context, std::vector<agentdata__ObjectSpec>& elements) {
  for (agentdata__ObjectSpec& element : elements) element.soap = context;
}

// A DPM selection read from a string keeps the container's levels in its
// start location too; joining them again would double them.
bool HoldsContainer(const std::string& startLocation, const std::string& container) {
  const std::string levels = ovccl::removeTrailingSeparator(startLocation);
  return levels.ends_with(std::string(vorm::kPathSeparator) + container);
}

bool IsDatasetSelection(const std::string& path) {
  return path.size() >= 4 && path.starts_with(kDatasetOpen) && path.ends_with(kDatasetClose);
}

bool IsFileSource(hw_int32 dataSource) {
  return dataSource == kLocalFile || dataSource == kUncFile || dataSource == kNfsFile ||
         dataSource == kMapFile;
}

// A wildcard folder level standing last is written with its separator:
// without it the text would select the files of that name. The forms whose
// containers are always followed by something else are left as they are.
bool EndsWithContainer(const agentdata__ObjectSelector& selector, hw_int32 dataSource) {
  return selector.specs.empty() && !selector.recursive && dataSource != kExchangeVss &&
         dataSource != kVsphere && dataSource != kDpm;
}

// Whether the selector is written back as the path it was read from, or
// as the same path with its doubled separators made single or, without a
// drive, a closing separator added (a share or server root; never to
// separators alone, which would then start a UNC path).
bool WritesBack(const agentdata__ObjectSelector& selector, const std::string& path,
                hw_int32 dataSource) {
  std::vector<std::string> written;
  try {
    written = selector.selectors(dataSource);
  } catch (const vorm::PelmarException&) {
    return false;
  }
  if (written.size() != 1) return false;
  const std::string& text = written.front();
  // A job's files are on a share when an include starts with "\\": a text
  // that gains or loses that start (a dropped long-path prefix) would load
  // as the other kind.
  const std::string unc = std::string(vorm::kPathSeparator) + vorm::kPathSeparator;
  if (text.starts_with(unc) != path.starts_with(unc)) return false;
  if (text == path || text == ovccl::normalizePath(path, vorm::kPathSeparator)) return true;
  return path.find(':') == std::string::npos &&
         path.find_first_not_of(vorm::kPathSeparator) != std::string::npos &&
         text == path + vorm::kPathSeparator;
}

}  // namespace object_selectors

namespace vorm {

void fillDisplayLocation(int32_t dataSourceType, const std::string& startLocation,
                         std::vector<agentdata__ObjectSpec>& displayLocation) {
  using namespace object_selectors;
  displayLocation.clear();
  VFileName name(startLocation, dataSourceType == kVsphere ? kSlashNames : kWindowsNames);
  int first = 1;
  bool showLevels = true;
  if (dataSourceType != kDpm)
    displayLocation.push_back(HeadElement(dataSourceType, name, first, showLevels));
  if (!showLevels) return;
  if (dataSourceType == kExchMapi)
    name = VFileName(buildExchangeObjectPath(name.GetName().ToStdString(), 0, false, ""));
  const int count = name.CountComponents();
  for (int i = first; i <= count; ++i)
    displayLocation.push_back(LevelElement(dataSourceType, Component(name, i)));
}

}  // namespace vorm

// ---- agentdata__ObjectSelector ----------------------------------------------

agentdata__ObjectSelector::agentdata__ObjectSelector(const agentdata__ObjectSelector& other)
    : agentdata__ObjectSelector(other.soap, other) {}

agentdata__ObjectSelector::agentdata__ObjectSelector(struct soap* context,
                                                     const agentdata__ObjectSelector& other)
    : agentdata__ObjectSelector() {
  soap = context;
  init(other);
}

agentdata__ObjectSelector& agentdata__ObjectSelector::operator=(
    const agentdata__ObjectSelector& other) {
  init(other);
  return *this;
}

// The context stays this selector's own; the copied elements are made in it.
void agentdata__ObjectSelector::init(const agentdata__ObjectSelector& other) {
  if (this == &other) return;
  auto displayCopies = vorm::CopiesLinkedTo(soap, other.displayLocation);
  auto containerCopies = vorm::CopiesLinkedTo(soap, other.containerSpecs);
  auto specCopies = vorm::CopiesLinkedTo(soap, other.specs);
  auto filterCopies = vorm::CopiesLinkedTo(soap, other.dateFilters);
  auto infoCopies = vorm::CopiesLinkedTo(soap, other.customInfo);
  startLocation = other.startLocation;
  separator = other.separator;
  returnType = other.returnType;
  returnTypeCode = other.returnTypeCode;
  recursive = other.recursive;
  displayLocation = std::move(displayCopies);
  containerSpecs = std::move(containerCopies);
  specs = std::move(specCopies);
  dateFilters = std::move(filterCopies);
  customInfo = std::move(infoCopies);
}

void agentdata__ObjectSelector::init(const std::string& path, hw_int32 dataSourceType) {
  using namespace object_selectors;
  if (dataSourceType == kLocalFile && IsDatasetSelection(path)) {
    agentdata__ObjectSpec dataset = NewSpec(path.substr(2, path.size() - 3), "");
    dataset.typeCode = kDatasetId;
    dataset.soap = soap;
    specs.push_back(dataset);
    return;
  }

  if (dataSourceType == kDpm) {
    agentdata__ObjectSpec object;
    agentdata__ObjectSpec container;
    object.typeCode = splitDpmSelectionPath(path, container.name, object.name, startLocation);
    object.displayName = ovccl::unescapeCharacters(ovccl::CharacterSet(), object.name);
    container.displayName = ovccl::unescapeCharacters(ovccl::CharacterSet(), container.name);
    object.soap = container.soap = soap;
    specs.push_back(object);
    containerSpecs.push_back(container);
    recursive = path.find(vorm::kDotMarker) != std::string::npos;
    vorm::fillDisplayLocation(dataSourceType, startLocation, displayLocation);
    LinkTo(soap, displayLocation);
    separator = vorm::kPathSeparator;
    return;
  }

  const size_t ownSpecs = specs.size();
  const size_t ownContainers = containerSpecs.size();
  const bool wasRecursive = recursive;
  const bool slashForm = dataSourceType == kVsphere;
  const std::string marker = slashForm ? vorm::kSlashDotMarker : vorm::kDotMarker;
  std::string text = path;
  if (path.find(marker) != std::string::npos) {
    recursive = true;
    text = ovccl::removeDotMarker(path, slashForm);
  }
  VFileName name(text, slashForm ? kSlashNames : kWindowsNames);

  const std::string object = Part(name, kPartFinalElement);
  if (!object.empty()) {
    specs.push_back(ObjectElement(dataSourceType, name, object));
    specs.back().soap = soap;
    ClearFinalElement(name);
  }
  const std::string lastLevel = Part(name, kPartLastDirectory);
  if (HasWildcard(lastLevel)) {
    name.SetPart(kPartLastDirectory, "", true);
    containerSpecs.push_back(ContainerElement(dataSourceType, name, lastLevel));
    containerSpecs.back().soap = soap;
  }

  startLocation = name.GetName().ToStdString();
  if (dataSourceType == kSqlServer) startLocation = ovccl::removeTrailingSeparator(startLocation);
  vorm::fillDisplayLocation(dataSourceType, startLocation, displayLocation);
  LinkTo(soap, displayLocation);
  if (dataSourceType == kExchMapi)
    startLocation = vorm::encodeExchangeMapiPath(name.GetName().ToStdString());
  separator = vorm::kPathSeparator;

  // A file path the name parts cannot hold (a colon past the drive, a bare
  // or drive-relative drive) would be written back as another path: it is
  // kept whole, as the one object of a selection without a start location.
  if (IsFileSource(dataSourceType) && !WritesBack(*this, path, dataSourceType)) {
    specs.resize(ownSpecs);
    containerSpecs.resize(ownContainers);
    displayLocation.clear();
    startLocation.clear();
    recursive = wasRecursive;
    specs.push_back(NewSpec(path, path));
    specs.back().soap = soap;
  }
}

std::vector<std::string> agentdata__ObjectSelector::selectors(hw_int32 dataSourceType) const {
  using namespace object_selectors;
  std::vector<std::string> strings;
  if (startLocation.empty()) {
    // Only dataset references stand without a start location.
    if (!containerSpecs.empty() || specs.empty())
      throw vorm::PelmarException(-vorm::Status::INVALID_FILTERS);
    for (const agentdata__ObjectSpec& spec : specs)
      strings.push_back(spec.typeCode == kDatasetId ? kDatasetOpen + spec.name + kDatasetClose
                                                    : spec.name);
    return strings;
  }

  const std::string base = startLocation == vorm::kMatchEverything
                               ? startLocation + vorm::kDriveSeparator
                               : startLocation;
  std::vector<std::string> containers;
  if (containerSpecs.empty()) {
    if (recursive || dataSourceType == kExchangeVss) {
      containers.push_back(ovccl::appendDotMarker(base, dataSourceType == kVsphere));
    } else if (dataSourceType == kVsphere) {
      std::string trimmed = base;
      if (trimmed.ends_with(vorm::kPathSeparator)) trimmed.pop_back();
      containers.push_back(ovccl::addTrailingSeparator(trimmed, vorm::kSlashSeparator));
    } else {
      containers.push_back(ovccl::joinPath(base, "", vorm::kPathSeparator));
    }
  } else {
    for (const agentdata__ObjectSpec& container : containerSpecs) {
      std::string text = base;
      if (dataSourceType == kExchangeVss) text = ovccl::appendDotMarker(text, false);
      if (!(dataSourceType == kDpm && HoldsContainer(base, container.name)))
        text = ovccl::joinPath(text, container.name, vorm::kPathSeparator);
      if (dataSourceType == kExchMapi && container.name.find('*') != std::string::npos)
        text = normalizeExchangeRecipientsPath(text);
      if (recursive && dataSourceType != kExchangeVss) text = ovccl::appendDotMarker(text, false);
      if (EndsWithContainer(*this, dataSourceType))
        text = ovccl::addTrailingSeparator(text, vorm::kPathSeparator);
      containers.push_back(text);
    }
  }
  if (specs.empty()) return containers;

  for (const std::string& container : containers) {
    for (const agentdata__ObjectSpec& spec : specs) {
      switch (dataSourceType) {
        case kVmware: {
          std::string name = spec.name;
          if (spec.typeCode == kVmwareHost)
            ovccl::escapeInPlace(ovccl::CharacterSet(kHostNameEscapes), name, kPercentEscape);
          strings.push_back(ovccl::joinPath(container, name, vorm::kPathSeparator));
          break;
        }
        case kVsphere: {
          const std::string name =
              spec.typeCode == kVsphereGroup ? EncodeBase64(spec.displayName) : spec.name;
          strings.push_back(ovccl::joinPath(container, name, vorm::kSlashSeparator));
          break;
        }
        case kVolumeImage:
        case kSql2012:
          strings.push_back(spec.name);
          break;
        default:
          strings.push_back(ovccl::joinPath(container, spec.name, vorm::kPathSeparator));
          break;
      }
    }
  }
  return strings;
}

std::vector<std::string> agentdata__ObjectSelector::to_selectors(
    const std::vector<agentdata__ObjectSelector>& selectors, hw_int32 dataSourceType) {
  std::vector<std::string> strings;
  for (const agentdata__ObjectSelector& selector : selectors) {
    std::vector<std::string> own = selector.selectors(dataSourceType);
    strings.insert(strings.end(), own.begin(), own.end());
  }
  return strings;
}
