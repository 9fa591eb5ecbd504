// ClusApi and Resutils over the CIM repository: the local host's
// "root\MSCluster" namespace is its cluster database. Resources and groups
// come from MSCluster_Resource and MSCluster_ResourceGroup, membership from
// MSCluster_ResourceGroupToResource, dependencies from
// MSCluster_ResourceToDependentResource, and a resource's private properties
// (strings, and uint8 arrays for the volume blobs) from its embedded
// PrivateProperties instance. A host without that namespace, or no readable
// repository at all, is no cluster node.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/linux/stand_in_modules.h"
#include "platform/service_control.h"
#include "platform/wbem_stand_in.h"

namespace platform::standin {

namespace {

namespace ex = exports;

constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorInvalidData = 13;
constexpr uint32_t kErrorResourceNotFound = 5007;
constexpr uint32_t kErrorGroupNotFound = 5013;
constexpr uint32_t kClusterStateRunning = 0x13;

// Property list syntaxes.
constexpr uint32_t kSyntaxEndMark = 0;
constexpr uint32_t kSyntaxName = 0x00040003;
constexpr uint32_t kSyntaxBinary = 0x00010001;
constexpr uint32_t kSyntaxSz = 0x00010003;

struct PrivateValue {
  std::string name;
  bool binary = false;
  std::vector<uint8_t> bytes;  // a string keeps its terminating NUL
};

struct Resource {
  std::string name;
  std::string type;
  std::vector<PrivateValue> properties;
  std::vector<std::string> dependsOn;
};

struct Group {
  std::string name;
  std::string ownerNode;
  int state = 0;
  std::vector<std::string> resources;
};

struct Database {
  std::vector<Resource> resources;
  std::vector<Group> groups;
};

// Every handle handed out, so a stale or foreign one is refused instead of
// being followed.
struct Handle {
  enum class Kind { Cluster, Resource, Group, Enumeration } kind;
  std::shared_ptr<const Database> database;
  size_t index = 0;                                     // resource or group
  std::vector<std::pair<uint32_t, std::string>> items;  // enumeration
};

std::mutex g_handleMutex;
std::set<const Handle*> g_handles;

void* issue(std::unique_ptr<Handle> handle) {
  std::lock_guard lock(g_handleMutex);
  g_handles.insert(handle.get());
  return handle.release();
}

Handle* find(void* raw, Handle::Kind kind) {
  std::lock_guard lock(g_handleMutex);
  auto* handle = static_cast<Handle*>(raw);
  if (g_handles.count(handle) == 0 || handle->kind != kind) return nullptr;
  return handle;
}

bool release(void* raw, Handle::Kind kind) {
  std::unique_ptr<Handle> owned;
  {
    std::lock_guard lock(g_handleMutex);
    auto* handle = static_cast<Handle*>(raw);
    if (g_handles.count(handle) == 0 || handle->kind != kind) return false;
    g_handles.erase(handle);
    owned.reset(handle);
  }
  return true;
}

const cim::Value* valueOf(const cim::Instance& instance, const char* name) {
  for (const cim::Property& property : instance.properties)
    if (EqualsIgnoringCase(property.name, name) && !property.value.isNull) return &property.value;
  return nullptr;
}

std::string textOf(const cim::Instance& instance, const char* name) {
  const cim::Value* value = valueOf(instance, name);
  return value != nullptr && !value->texts.empty() ? value->texts.front() : std::string();
}

// The name key of a reference such as MSCluster_Resource.Name="Disk 1".
std::string referencedName(const cim::Instance& instance, const char* property) {
  cim::ObjectPath path;
  if (!cim::ParseObjectPath(textOf(instance, property), path) || path.keys.empty()) return {};
  return path.keys.front().second;
}

std::vector<PrivateValue> privateValues(const cim::Instance& resource) {
  std::vector<PrivateValue> values;
  const cim::Value* embedded = valueOf(resource, "PrivateProperties");
  if (embedded == nullptr || !embedded->embedded) return values;
  for (const cim::Property& property : embedded->embedded->properties) {
    if (property.value.isNull) continue;
    PrivateValue value;
    value.name = property.name;
    if (property.value.isArray && property.value.type == "uint8") {
      value.binary = true;
      for (const std::string& text : property.value.texts)
        value.bytes.push_back(static_cast<uint8_t>(std::strtoul(text.c_str(), nullptr, 10)));
    } else if (!property.value.isArray && !property.value.texts.empty()) {
      const std::string& text = property.value.texts.front();
      value.bytes.assign(text.begin(), text.end());
      value.bytes.push_back(0);
    } else {
      continue;
    }
    values.push_back(std::move(value));
  }
  return values;
}

std::shared_ptr<const Database> loadDatabase() {
  std::shared_ptr<WbemStandIn> standIn = wbem_stand_in::InstalledOrNull();
  if (!standIn) return nullptr;
  std::lock_guard lock(standIn->RepositoryMutex());
  cim::Host* host = standIn->Repository().LocalHost();
  cim::Namespace* clusterNamespace =
      host != nullptr ? host->FindNamespace("root\\MSCluster") : nullptr;
  if (clusterNamespace == nullptr) return nullptr;
  auto database = std::make_shared<Database>();
  auto resourceNamed = [&](const std::string& name) -> Resource* {
    for (Resource& resource : database->resources)
      if (EqualsIgnoringCase(resource.name, name)) return &resource;
    return nullptr;
  };
  auto groupNamed = [&](const std::string& name) -> Group* {
    for (Group& group : database->groups)
      if (EqualsIgnoringCase(group.name, name)) return &group;
    return nullptr;
  };
  const auto& instances = clusterNamespace->Instances();
  for (const auto& instance : instances) {
    if (clusterNamespace->DerivesFrom(instance->className, "MSCluster_Resource")) {
      database->resources.push_back(
          {textOf(*instance, "Name"), textOf(*instance, "Type"), privateValues(*instance), {}});
    } else if (clusterNamespace->DerivesFrom(instance->className, "MSCluster_ResourceGroup")) {
      const cim::Value* state = valueOf(*instance, "State");
      database->groups.push_back(
          {textOf(*instance, "Name"),
           textOf(*instance, "OwnerNode"),
           state != nullptr && !state->texts.empty() ? std::atoi(state->texts.front().c_str()) : 0,
           {}});
    }
  }
  // Associations once every end is known.
  for (const auto& instance : instances) {
    if (EqualsIgnoringCase(instance->className, "MSCluster_ResourceGroupToResource")) {
      if (Group* group = groupNamed(referencedName(*instance, "GroupComponent")))
        group->resources.push_back(referencedName(*instance, "PartComponent"));
    } else if (EqualsIgnoringCase(instance->className, "MSCluster_ResourceToDependentResource")) {
      if (Resource* dependent = resourceNamed(referencedName(*instance, "Dependent")))
        dependent->dependsOn.push_back(referencedName(*instance, "Antecedent"));
    }
  }
  return database;
}

// Copies a name the way ClusApi does: the count excludes the terminator, a
// buffer too small gives ERROR_MORE_DATA with the count needed.
uint32_t copyName(const std::string& text, char* buffer, uint32_t* characters) {
  if (characters == nullptr) return ex::kErrorInvalidParameter;
  const auto length = static_cast<uint32_t>(text.size());
  if (buffer == nullptr || *characters <= length) {
    *characters = length;
    return ex::kErrorMoreData;
  }
  std::memcpy(buffer, text.c_str(), length + 1);
  *characters = length;
  return 0;
}

uint32_t enumerate(void* raw, uint32_t index, uint32_t* type, char* name, uint32_t* characters) {
  Handle* handle = find(raw, Handle::Kind::Enumeration);
  if (handle == nullptr) return ex::kErrorInvalidHandle;
  if (index >= handle->items.size()) return ex::kErrorNoMoreItems;
  if (type != nullptr) *type = handle->items[index].first;
  return copyName(handle->items[index].second, name, characters);
}

void* openEnumeration(std::vector<std::pair<uint32_t, std::string>> items) {
  auto handle = std::make_unique<Handle>();
  handle->kind = Handle::Kind::Enumeration;
  handle->items = std::move(items);
  return issue(std::move(handle));
}

uint32_t closeEnumeration(void* raw) {
  return release(raw, Handle::Kind::Enumeration) ? 0 : ex::kErrorInvalidHandle;
}

void append32(std::vector<uint8_t>& list, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) list.push_back(static_cast<uint8_t>(value >> shift));
}

// One entry of a property list: syntax, byte length, data padded to 4.
void appendEntry(std::vector<uint8_t>& list, uint32_t syntax, const std::vector<uint8_t>& data) {
  append32(list, syntax);
  append32(list, static_cast<uint32_t>(data.size()));
  list.insert(list.end(), data.begin(), data.end());
  list.resize(list.size() + (4 - data.size() % 4) % 4, 0);
}

std::vector<uint8_t> propertyList(const Resource& resource) {
  std::vector<uint8_t> list;
  append32(list, static_cast<uint32_t>(resource.properties.size()));
  for (const PrivateValue& value : resource.properties) {
    std::vector<uint8_t> name(value.name.begin(), value.name.end());
    name.push_back(0);
    appendEntry(list, kSyntaxName, name);
    appendEntry(list, value.binary ? kSyntaxBinary : kSyntaxSz, value.bytes);
    append32(list, kSyntaxEndMark);
  }
  return list;
}

uint32_t read32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Finds `name` in a property list; its value's syntax and bytes. Bounds are
// checked at every step: the list comes from the caller.
uint32_t findProperty(const void* list, uint32_t size, const char* name, uint32_t& syntax,
                      const uint8_t*& data, uint32_t& length) {
  if (list == nullptr || name == nullptr) return ex::kErrorInvalidParameter;
  const auto* bytes = static_cast<const uint8_t*>(list);
  uint64_t at = 0;
  auto entry = [&](uint32_t& entrySyntax, const uint8_t*& entryData, uint32_t& entryLength) {
    if (at + 8 > size) return false;
    entrySyntax = read32(bytes + at);
    entryLength = read32(bytes + at + 4);
    if (at + 8 + entryLength > size) return false;
    entryData = bytes + at + 8;
    at += 8 + entryLength + (4 - entryLength % 4) % 4;
    return true;
  };
  if (size < 4) return kErrorInvalidData;
  const uint32_t count = read32(bytes);
  at = 4;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t nameSyntax = 0, nameLength = 0;
    const uint8_t* nameData = nullptr;
    if (!entry(nameSyntax, nameData, nameLength) || nameSyntax != kSyntaxName)
      return kErrorInvalidData;
    const std::string entryName(reinterpret_cast<const char*>(nameData),
                                strnlen(reinterpret_cast<const char*>(nameData), nameLength));
    uint32_t valueSyntax = 0, valueLength = 0;
    const uint8_t* valueData = nullptr;
    if (!entry(valueSyntax, valueData, valueLength)) return kErrorInvalidData;
    if (EqualsIgnoringCase(entryName, name)) {
      syntax = valueSyntax;
      data = valueData;
      length = valueLength;
      return 0;
    }
    // Skip to the value list's end mark.
    while (true) {
      if (at + 4 > size) return kErrorInvalidData;
      if (read32(bytes + at) == kSyntaxEndMark) {
        at += 4;
        break;
      }
      if (!entry(valueSyntax, valueData, valueLength)) return kErrorInvalidData;
    }
  }
  return ex::kErrorFileNotFound;
}

}  // namespace

uint32_t GetNodeClusterState(const char*, uint32_t* state) {
  if (state != nullptr)
    *state = loadDatabase() != nullptr ? kClusterStateRunning : ex::kClusterStateNotInstalled;
  return 0;
}

void* OpenCluster(const char*) {
  std::shared_ptr<const Database> database = loadDatabase();
  if (database == nullptr) {
    SetLastError(static_cast<int>(ex::kErrorRpcServerUnavailable));
    return nullptr;
  }
  auto handle = std::make_unique<Handle>();
  handle->kind = Handle::Kind::Cluster;
  handle->database = std::move(database);
  return issue(std::move(handle));
}

bool CloseCluster(void* cluster) { return release(cluster, Handle::Kind::Cluster); }

void* ClusterOpenEnum(void* cluster, uint32_t type) {
  Handle* handle = find(cluster, Handle::Kind::Cluster);
  if (handle == nullptr) {
    SetLastError(static_cast<int>(ex::kErrorInvalidHandle));
    return nullptr;
  }
  std::vector<std::pair<uint32_t, std::string>> items;
  if ((type & ex::kClusterEnumResource) != 0)
    for (const Resource& resource : handle->database->resources)
      items.emplace_back(ex::kClusterEnumResource, resource.name);
  if ((type & ex::kClusterEnumGroup) != 0)
    for (const Group& group : handle->database->groups)
      items.emplace_back(ex::kClusterEnumGroup, group.name);
  return openEnumeration(std::move(items));
}

uint32_t ClusterEnum(void* enumeration, uint32_t index, uint32_t* type, char* name,
                     uint32_t* characters) {
  return enumerate(enumeration, index, type, name, characters);
}

uint32_t ClusterCloseEnum(void* enumeration) { return closeEnumeration(enumeration); }

void* OpenClusterResource(void* cluster, const char* name) {
  Handle* owner = find(cluster, Handle::Kind::Cluster);
  if (owner == nullptr || name == nullptr) {
    SetLastError(static_cast<int>(ex::kErrorInvalidHandle));
    return nullptr;
  }
  const auto& resources = owner->database->resources;
  for (size_t k = 0; k < resources.size(); ++k) {
    if (!EqualsIgnoringCase(resources[k].name, name)) continue;
    auto handle = std::make_unique<Handle>();
    handle->kind = Handle::Kind::Resource;
    handle->database = owner->database;
    handle->index = k;
    return issue(std::move(handle));
  }
  SetLastError(static_cast<int>(kErrorResourceNotFound));
  return nullptr;
}

bool CloseClusterResource(void* resource) { return release(resource, Handle::Kind::Resource); }

uint32_t ClusterResourceControl(void* raw, void*, uint32_t code, const void*, uint32_t, void* out,
                                uint32_t outSize, uint32_t* returnedSize) {
  Handle* handle = find(raw, Handle::Kind::Resource);
  if (handle == nullptr) return ex::kErrorInvalidHandle;
  const Resource& resource = handle->database->resources[handle->index];
  std::vector<uint8_t> answer;
  if (code == ex::kClusctlResourceGetResourceType) {
    answer.assign(resource.type.begin(), resource.type.end());
    answer.push_back(0);
  } else if (code == ex::kClusctlResourceGetPrivateProperties) {
    answer = propertyList(resource);
  } else {
    return kErrorInvalidFunction;
  }
  if (returnedSize != nullptr) *returnedSize = static_cast<uint32_t>(answer.size());
  if (out == nullptr || outSize < answer.size()) return ex::kErrorMoreData;
  std::memcpy(out, answer.data(), answer.size());
  return 0;
}

void* OpenClusterGroup(void* cluster, const char* name) {
  Handle* owner = find(cluster, Handle::Kind::Cluster);
  if (owner == nullptr || name == nullptr) {
    SetLastError(static_cast<int>(ex::kErrorInvalidHandle));
    return nullptr;
  }
  const auto& groups = owner->database->groups;
  for (size_t k = 0; k < groups.size(); ++k) {
    if (!EqualsIgnoringCase(groups[k].name, name)) continue;
    auto handle = std::make_unique<Handle>();
    handle->kind = Handle::Kind::Group;
    handle->database = owner->database;
    handle->index = k;
    return issue(std::move(handle));
  }
  SetLastError(static_cast<int>(kErrorGroupNotFound));
  return nullptr;
}

bool CloseClusterGroup(void* group) { return release(group, Handle::Kind::Group); }

void* ClusterGroupOpenEnum(void* raw, uint32_t type) {
  Handle* handle = find(raw, Handle::Kind::Group);
  if (handle == nullptr) {
    SetLastError(static_cast<int>(ex::kErrorInvalidHandle));
    return nullptr;
  }
  std::vector<std::pair<uint32_t, std::string>> items;
  if ((type & ex::kClusterGroupEnumContains) != 0)
    for (const std::string& name : handle->database->groups[handle->index].resources)
      items.emplace_back(ex::kClusterGroupEnumContains, name);
  return openEnumeration(std::move(items));
}

uint32_t ClusterGroupEnum(void* enumeration, uint32_t index, uint32_t* type, char* name,
                          uint32_t* characters) {
  return enumerate(enumeration, index, type, name, characters);
}

uint32_t ClusterGroupCloseEnum(void* enumeration) { return closeEnumeration(enumeration); }

void* ClusterResourceOpenEnum(void* raw, uint32_t type) {
  Handle* handle = find(raw, Handle::Kind::Resource);
  if (handle == nullptr) {
    SetLastError(static_cast<int>(ex::kErrorInvalidHandle));
    return nullptr;
  }
  std::vector<std::pair<uint32_t, std::string>> items;
  if ((type & ex::kClusterResourceEnumDepends) != 0)
    for (const std::string& name : handle->database->resources[handle->index].dependsOn)
      items.emplace_back(ex::kClusterResourceEnumDepends, name);
  return openEnumeration(std::move(items));
}

uint32_t ClusterResourceEnum(void* enumeration, uint32_t index, uint32_t* type, char* name,
                             uint32_t* characters) {
  return enumerate(enumeration, index, type, name, characters);
}

uint32_t ClusterResourceCloseEnum(void* enumeration) { return closeEnumeration(enumeration); }

int GetClusterGroupState(void* raw, char* nodeName, uint32_t* nodeCharacters) {
  Handle* handle = find(raw, Handle::Kind::Group);
  if (handle == nullptr) {
    SetLastError(static_cast<int>(ex::kErrorInvalidHandle));
    return -1;
  }
  const Group& group = handle->database->groups[handle->index];
  if (nodeName != nullptr && nodeCharacters != nullptr) {
    const uint32_t result = copyName(group.ownerNode, nodeName, nodeCharacters);
    if (result != 0) {
      SetLastError(static_cast<int>(result));
      return -1;
    }
  }
  return group.state;
}

uint32_t ResUtilFindSzProperty(const void* list, uint32_t size, const char* name, char** value) {
  if (value == nullptr) return ex::kErrorInvalidParameter;
  uint32_t syntax = 0, length = 0;
  const uint8_t* data = nullptr;
  if (const uint32_t result = findProperty(list, size, name, syntax, data, length); result != 0)
    return result;
  if (syntax != kSyntaxSz) return kErrorInvalidData;
  const size_t characters = strnlen(reinterpret_cast<const char*>(data), length);
  *value = static_cast<char*>(std::malloc(characters + 1));
  if (*value == nullptr) return 8;  // ERROR_NOT_ENOUGH_MEMORY
  std::memcpy(*value, data, characters);
  (*value)[characters] = '\0';
  return 0;
}

uint32_t ResUtilFindBinaryProperty(const void* list, uint32_t size, const char* name,
                                   uint8_t** value, uint32_t* valueSize) {
  if (value == nullptr || valueSize == nullptr) return ex::kErrorInvalidParameter;
  uint32_t syntax = 0, length = 0;
  const uint8_t* data = nullptr;
  if (const uint32_t result = findProperty(list, size, name, syntax, data, length); result != 0)
    return result;
  if (syntax != kSyntaxBinary) return kErrorInvalidData;
  *value = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(length, 1)));
  if (*value == nullptr) return 8;  // ERROR_NOT_ENOUGH_MEMORY
  std::memcpy(*value, data, length);
  *valueSize = length;
  return 0;
}

}  // namespace platform::standin
