#include "system/helpers/cluster_info.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "platform/service_control.h"
#include "system/helpers/dll_binders.h"
#include "system/helpers/library_errors.h"
#include "system/helpers/ole_variant.h"
#include "system/helpers/reg_manager.h"
#include "system/helpers/system_utilities.h"
#include "system/helpers/win_version.h"

namespace {

using Parameter = VI18NError::Parameter;
namespace ex = platform::exports;

constexpr const char* kGetClusterObject = "clustDb::getClusterObject() ";
constexpr const char* kGetClusterResource = "clustDb::getClusterResource() ";
constexpr const char* kGetGroupResource = "clustDb::getGroupResource() ";
constexpr const char* kGetResourceDependents = "clustDb::getResourceDependents() ";
constexpr const char* kPluginKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\ClusterPlugin\\";

VI18NError clus(int number, Parameter p1) { return VI18NError(facility::kClus, number, p1); }
VI18NError clus(int number, Parameter p1, Parameter p2) {
  return VI18NError(facility::kClus, number, p1, p2);
}
VI18NError clus(int number, Parameter p1, Parameter p2, Parameter p3) {
  return VI18NError(facility::kClus, number, p1, p2, p3);
}

std::string lastOsError() { return formatOSError(platform::GetLastError(), "", false); }

// Runs a clustDb step: its own errors pass, anything else becomes CLUS 8015.
template <class Body>
void clusterStep(const char* functionText, Body body) {
  passLibraryErrors(body, [&] { return clus(msg::kClusterOperationFailed, functionText); });
}

const ClusApiDLL& clusApi() { return processClusApiDLL(); }
const ResApiDLL& resApi() { return processResApiDLL(); }

// The accepted resource type names of a kind, with the plug-in's alternate.
std::vector<std::string> acceptedTypes(int kind) {
  static const char* const kStandard[] = {"Network Name", "IP Address", "Physical Disk"};
  static const char* const kAlternate[] = {"AlternateNetworkNameType", "AlternateIPAddressType",
                                           "AlternatePhysicalDiskType"};
  if (kind < 0 || kind > 2) throw clus(msg::kClusterResourceKindUnknown, kGetClusterResource);
  std::vector<std::string> types{kStandard[kind]};
  VRegManager registry;
  VARIANT alternate;
  if (!registry.GetValue(std::string(kPluginKey) + kAlternate[kind], &alternate)) return types;
  const std::string name = variantToText(alternate);
  if (name.empty()) return types;
  VARIANT override;
  const bool replace = registry.GetValue(std::string(kPluginKey) + "OverrideType", &override) &&
                       std::atoll(variantToText(override).c_str()) != 0;
  if (replace) types.clear();
  types.push_back(name);
  return types;
}

// A resource control's output, sized by a first call.
bool resourceControl(ex::ClusterHandle resource, uint32_t code, std::vector<uint8_t>& out) {
  uint32_t needed = 0;
  uint32_t result =
      clusApi().ClusterResourceControl(resource, nullptr, code, nullptr, 0, nullptr, 0, &needed);
  if (result == ex::kErrorMoreData) {
    out.assign(needed, 0);
    result = clusApi().ClusterResourceControl(resource, nullptr, code, nullptr, 0, out.data(),
                                              needed, &needed);
  } else {
    out.clear();
  }
  if (result == 0) out.resize(std::min<size_t>(needed, out.size()));
  return result == 0;
}

// A name enumeration of a group or a resource into names; its end or any
// failure past the opening ends it.
template <class Enum>
void enumerateNames(Enum enumerate, ex::ClusterHandle enumeration,
                    std::vector<std::string>& names) {
  std::vector<char> buffer(256, '\0');
  for (uint32_t index = 0;; ++index) {
    uint32_t type = 0;
    uint32_t characters = static_cast<uint32_t>(buffer.size());
    uint32_t result = enumerate(enumeration, index, &type, buffer.data(), &characters);
    if (result == ex::kErrorMoreData) {
      buffer.assign(characters + 1, '\0');
      characters = static_cast<uint32_t>(buffer.size());
      result = enumerate(enumeration, index, &type, buffer.data(), &characters);
    }
    if (result != 0) return;
    names.emplace_back(buffer.data(), strnlen(buffer.data(), buffer.size()));
  }
}

uint32_t read32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool isDottedAddress(const std::string& text) {
  return std::count(text.begin(), text.end(), '.') == 3;
}

namespace clustDb {

Handle openCluster() { return clusApi().OpenCluster(nullptr); }

namespace {

// Opens a name enumeration of a resource or a group, reads it and closes it.
template <class Open, class Enum, class Close>
void listNames(const char* functionText, int openFailure, Open open, Enum enumerate, Close close,
               Handle owner, uint32_t type, std::vector<std::string>& names) {
  clusterStep(functionText, [&] {
    Handle enumeration = open(owner, type);
    if (enumeration == nullptr) throw clus(openFailure, functionText, lastOsError());
    try {
      enumerateNames(enumerate, enumeration, names);
    } catch (...) {
      close(enumeration);
      throw;
    }
    close(enumeration);
  });
}

}  // namespace

void getResourceDependents(Handle resource, std::vector<std::string>& names) {
  listNames(kGetResourceDependents, msg::kClusterDependenciesUnreadable,
            clusApi().ClusterResourceOpenEnum, clusApi().ClusterResourceEnum,
            clusApi().ClusterResourceCloseEnum, resource, ex::kClusterResourceEnumDepends, names);
}

void getGroupResource(Handle group, std::vector<std::string>& names) {
  listNames(kGetGroupResource, msg::kClusterGroupResourcesUnreadable,
            clusApi().ClusterGroupOpenEnum, clusApi().ClusterGroupEnum,
            clusApi().ClusterGroupCloseEnum, group, ex::kClusterGroupEnumContains, names);
}

void getClusterResource(Handle cluster, const std::string& name, int kind,
                        ResourceRecords& records) {
  clusterStep(kGetClusterResource, [&] {
    const std::vector<std::string> accepted = acceptedTypes(kind);
    Handle resource = clusApi().OpenClusterResource(cluster, name.c_str());
    if (resource == nullptr)
      throw clus(msg::kClusterResourceNotOpened, kGetClusterResource, name, lastOsError());
    std::unique_ptr<void, void (*)(void*)> closer(
        resource, [](void* handle) { clusApi().CloseClusterResource(handle); });
    std::vector<uint8_t> buffer;
    if (!resourceControl(resource, ex::kClusctlResourceGetResourceType, buffer))
      throw clus(msg::kClusterResourceTypeUnreadable, kGetClusterResource, name, lastOsError());
    const std::string type(reinterpret_cast<const char*>(buffer.data()),
                           strnlen(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
    const bool matches = std::any_of(accepted.begin(), accepted.end(), [&](const std::string& t) {
      return strcasecmp(t.c_str(), type.c_str()) == 0;
    });
    if (!matches) return;
    if (!resourceControl(resource, ex::kClusctlResourceGetPrivateProperties, buffer))
      throw clus(msg::kClusterPropertiesUnreadable, kGetClusterResource, name, lastOsError());
    const auto size = static_cast<uint32_t>(buffer.size());
    std::unique_ptr<RESOURCE_INFO> record;
    if (kind == 0 || kind == 1) {
      const char* property = kind == 0 ? "Name" : "Address";
      char* value = nullptr;
      if (resApi().ResUtilFindSzProperty(buffer.data(), size, property, &value) != 0)
        throw clus(msg::kClusterPropertyMissing, property, name, lastOsError());
      const std::string text = value != nullptr ? value : "";
      std::free(value);
      if (kind == 0) {
        auto networkName = std::make_unique<VS_NAME_INFO>();
        networkName->vsName = text;
        getResourceDependents(resource, networkName->dependencies);
        record = std::move(networkName);
      } else {
        auto address = std::make_unique<IP_INFO>();
        address->ipAddress = text;
        record = std::move(address);
      }
    } else {
      const std::string property = getOSVersionCode() <= 7 ? "MountVolumeInfo" : "DiskVolumeInfo";
      uint8_t* value = nullptr;
      uint32_t valueSize = 0;
      if (resApi().ResUtilFindBinaryProperty(buffer.data(), size, property.c_str(), &value,
                                             &valueSize) != 0)
        throw clus(msg::kClusterPropertyMissing, property, name, lastOsError());
      std::unique_ptr<uint8_t, void (*)(void*)> owned(value, std::free);
      auto disk = std::make_unique<DISK_INFO>();
      createDiskVolumeInfo(getOSVersionCode(), property, value, valueSize, name, *disk);
      record = std::move(disk);
    }
    record->dispName = name;
    record->kind = kind;
    records.push_back(std::move(record));
  });
}

void getClusterObject(uint32_t type, ResourceRecords* records, int kind,
                      std::vector<GROUP_INFO>* groups) {
  if (!clusApi().isLoaded())
    throw clus(msg::kClusterLibraryNotLoaded, std::string(clusApiModuleName().c_str()));
  if (!resApi().isLoaded())
    throw clus(msg::kClusterLibraryNotLoaded, std::string(resutilsModuleName().c_str()));
  Handle cluster = openCluster();
  if (cluster == nullptr) return;  // not a cluster node: no virtual servers
  Handle enumeration = nullptr;
  const auto release = [&] {
    if (enumeration != nullptr) clusApi().ClusterCloseEnum(enumeration);
    clusApi().CloseCluster(cluster);
  };
  try {
    clusterStep(kGetClusterObject, [&] {
      enumeration = clusApi().ClusterOpenEnum(cluster, type);
      if (enumeration == nullptr)
        throw clus(msg::kClusterEnumNotOpened, kGetClusterObject, lastOsError());
      for (uint32_t index = 0;; ++index) {
        uint32_t found = 0;
        uint32_t characters = 0;
        std::vector<char> name(1, '\0');
        uint32_t result =
            clusApi().ClusterEnum(enumeration, index, &found, name.data(), &characters);
        if (result == ex::kErrorMoreData) {
          name.assign(characters + 1, '\0');
          characters = static_cast<uint32_t>(name.size());
          result = clusApi().ClusterEnum(enumeration, index, &found, name.data(), &characters);
        }
        if (result == ex::kErrorNoMoreItems) break;
        if (result != 0) throw clus(msg::kClusterEnumFailed, kGetClusterObject, lastOsError());
        if (found != type) throw clus(msg::kClusterEnumWrongType, kGetClusterObject);
        const std::string text(name.data(), strnlen(name.data(), name.size()));
        if (type == ex::kClusterEnumResource) {
          getClusterResource(cluster, text, kind, *records);
        } else if (type == ex::kClusterEnumGroup) {
          Handle group = clusApi().OpenClusterGroup(cluster, text.c_str());
          if (group == nullptr)
            throw clus(msg::kClusterGroupNotOpened, kGetClusterObject, text, lastOsError());
          GROUP_INFO info;
          info.dispName = text;
          try {
            getGroupResource(group, info.resources);
            char node[257] = {};
            uint32_t nodeCharacters = sizeof node;
            info.state = clusApi().GetClusterGroupState(group, node, &nodeCharacters);
            if (info.state == -1) throw clus(msg::kClusterGroupNotOpened, text, lastOsError());
            info.ownerNode.assign(node, strnlen(node, sizeof node));
          } catch (...) {
            clusApi().CloseClusterGroup(group);
            throw;
          }
          if (!clusApi().CloseClusterGroup(group))
            throw clus(msg::kClusterGroupNotClosed, text, lastOsError());
          if (groups != nullptr) groups->push_back(std::move(info));
        } else {
          throw clus(msg::kClusterEnumTypeUnknown, kGetClusterObject);
        }
      }
    });
  } catch (...) {
    release();
    throw;
  }
  release();
}

}  // namespace clustDb

void createDiskVolumeInfo(int osVersionCode, const std::string& propertyName,
                          const uint8_t* property, uint32_t size, const std::string& resourceName,
                          DISK_INFO& disk) {
  const bool legacy = osVersionCode <= 7;
  const uint32_t minimum = legacy ? 8 : osVersionCode <= 9 ? 48 : 56;
  const uint32_t entrySize = legacy ? 24 : osVersionCode <= 9 ? 40 : 48;
  if (property == nullptr || size < minimum)
    throw clus(msg::kClusterVolumeInfoShort, propertyName, resourceName);
  const uint32_t count = read32(property + (legacy ? 4 : 0));
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t start = 8 + k * entrySize;
    if (start + entrySize > size) break;  // entries beyond the property are not read
    const uint8_t* entry = property + start;
    PARTITION_INFO partition;
    if (legacy) {
      // The letter lies in the entry's last three bytes and ends with it.
      const char* letter = reinterpret_cast<const char*>(entry + 21);
      partition.driveLetter.assign(letter, strnlen(letter, 3));
      if (partition.driveLetter.empty()) continue;
      for (int b = 7; b >= 0; --b) partition.length = (partition.length << 8) | entry[8 + b];
      partition.type = entry[20];
    } else {
      const uint32_t mask = read32(entry + 20);
      if (mask == 0) continue;
      partition.driveLetter = std::string(1, static_cast<char>('A' + __builtin_ctz(mask)));
    }
    disk.partitions.push_back(std::move(partition));
  }
}

void addVsInfo(const VS_NAME_INFO& record, const std::vector<std::string>& addresses,
               ResourceRecords& disks, std::vector<GROUP_INFO>& groups, std::vector<VS_INFO>& out) {
  VS_INFO info;
  info.vsName = record.vsName;
  info.ipAddress = addresses.empty() ? std::string() : addresses.front();
  if (out.empty()) {
    clustDb::getClusterObject(ex::kClusterEnumResource, &disks, 2);
    clustDb::getClusterObject(ex::kClusterEnumGroup, nullptr, 0, &groups);
  }
  bool found = false;
  for (const GROUP_INFO& group : groups) {
    if (found) break;
    info.partitions.clear();
    for (const std::string& resource : group.resources) {
      for (const auto& disk : disks)
        if (strcasecmp(disk->dispName.c_str(), resource.c_str()) == 0)
          for (const PARTITION_INFO& partition : static_cast<DISK_INFO&>(*disk).partitions)
            info.partitions.push_back(partition);
      if (strcasecmp(resource.c_str(), record.dispName.c_str()) == 0) {
        info.ownerGroupName = std::make_shared<const std::string>(group.dispName);
        info.ownerNodeName = std::make_shared<const std::string>(group.ownerNode);
        static const int kStates[] = {3, 5, 1, 4, 2};
        info.state = group.state >= 0 && group.state <= 4 ? kStates[group.state] : 0;
        found = true;
      }
    }
  }
  if (!found) throw clus(msg::kVirtualServerWithoutGroup, record.dispName);
  out.push_back(info);
}

void getVsInfo(const std::string& selector, std::vector<VS_INFO>& out) {
  const bool dotted = isDottedAddress(selector);
  out.clear();
  ResourceRecords names, addresses, disks;
  std::vector<GROUP_INFO> groups;
  try {
    clustDb::getClusterObject(ex::kClusterEnumResource, &names, 0);
    clustDb::getClusterObject(ex::kClusterEnumResource, &addresses, 1);
    for (const auto& base : names) {
      const auto& record = static_cast<const VS_NAME_INFO&>(*base);
      std::vector<std::string> list;
      for (const std::string& dependency : record.dependencies)
        for (const auto& address : addresses)
          if (address->dispName == dependency)
            list.push_back(static_cast<const IP_INFO&>(*address).ipAddress);
      const bool selected =
          selector.empty() ||
          (dotted && std::find(list.begin(), list.end(), selector) != list.end()) ||
          (!dotted && strcasecmp(record.vsName.c_str(), selector.c_str()) == 0);
      if (selected) addVsInfo(record, list, disks, groups, out);
    }
  } catch (const VI18NError&) {
    throw;
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    if (auto* i18n = dynamic_cast<VI18NError*>(error)) throw VI18NError(*i18n);
    throw VI18NError(error);
  } catch (const VError& error) {
    throw VI18NError(&error);
  } catch (...) {
    throw clus(msg::kUnexpectedError, "getVsInfo(): ");
  }
}
