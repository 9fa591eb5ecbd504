#include "hyperv/virtual_machine_settings.h"

#include <memory>
#include <utility>

#include "ovccl/string_utils.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"

namespace hyperv {
namespace settings_form {

using patterns::PropertyReaderInterface;
using patterns::PropertySetInterface;
using patterns::PropertySetPtr;
using patterns::PropertyValue;

struct EnumText {
  std::int32_t value;
  const char* text;
};

constexpr EnumText kControllerTypes[] = {{1, "IDE"}, {2, "SCSI"}};
constexpr EnumText kDiskTypes[] = {
    {2, "Fixed"}, {3, "Dynamic"}, {4, "Differencing"}, {5, "Optical"}};
constexpr EnumText kAdapterTypes[] = {{0, "LegacyNetworkAdapter"}, {1, "DefaultNetworkAdapter"}};
constexpr EnumText kBootDevices[] = {
    {0, "BootFromFloppy"}, {1, "BootFromCD"}, {2, "BootFromHardDisk"}, {3, "BootFromNetwork"}};
constexpr EnumText kBootSources[] = {
    {1, "BootFromDrive"}, {2, "BootFromNetwork"}, {3, "BootFromFile"}};

template <std::size_t N>
std::string ToText(const EnumText (&table)[N], std::int32_t value) {
  for (const EnumText& entry : table) {
    if (entry.value == value) return entry.text;
  }
  return "Unknown";
}

template <std::size_t N>
std::int32_t FromText(const EnumText (&table)[N], const std::string& text, std::int32_t fallback) {
  for (const EnumText& entry : table) {
    if (ovccl::string::icompare(text, entry.text) == 0) return entry.value;
  }
  return fallback;
}

// Reading: a missing scalar leaves the field as it is.
void ReadOptional(const PropertyReaderInterface& reader, const char* name, std::int32_t& field) {
  if (const PropertyValue* value = reader.Find(name))
    patterns::ConvertToInteger(name, field, *value);
}
void ReadOptional(const PropertyReaderInterface& reader, const char* name, bool& field) {
  if (const PropertyValue* value = reader.Find(name)) patterns::ConvertToBool(name, field, *value);
}
void ReadOptional(const PropertyReaderInterface& reader, const char* name, std::string& field) {
  if (const PropertyValue* value = reader.Find(name))
    patterns::ConvertToString(name, field, *value);
}
// A missing text reads as empty, which no table holds.
std::string ReadText(const PropertyReaderInterface& reader, const char* name) {
  std::string text;
  ReadOptional(reader, name, text);
  return text;
}
const PropertyReaderInterface* FindChild(const PropertyReaderInterface& reader, const char* name) {
  const PropertyValue* value = reader.Find(name);
  if (value == nullptr) return nullptr;
  PropertySetPtr child;
  patterns::ConvertToPropertySet(name, child, *value);
  return child.get();
}
// Calls read(element) for each element of a list value; an element that is
// no property set fails the framework's element check.
template <class Read>
void ForEachElement(const PropertyValue& list, Read&& read) {
  for (std::uint64_t i = 0; i < list.Count(); ++i) {
    list.CheckElement(patterns::PropertySetValue, i);
    read(static_cast<const PropertyReaderInterface&>(*list.GetPropertySet(i)));
  }
}

QOSSettings ReadQos(const PropertyReaderInterface& reader) {
  QOSSettings qos;
  ReadOptional(reader, "QOSEnable", qos.QOSEnable);
  ReadOptional(reader, "MinimumIOPS", qos.MinimumIOPS);
  ReadOptional(reader, "MaximumIOPS", qos.MaximumIOPS);
  return qos;
}

VirtualDisk ReadDisk(const PropertyReaderInterface& reader) {
  VirtualDisk disk;
  ReadOptional(reader, "Index", disk.Index);
  ReadOptional(reader, "Path", disk.Path);
  disk.Type = DiskTypeFromString(ReadText(reader, "Type"));
  if (const PropertyReaderInterface* qos = FindChild(reader, "QOSSettings"))
    disk.QOSSettings = ReadQos(*qos);
  return disk;
}

StorageController ReadController(const PropertyReaderInterface& reader) {
  StorageController controller;
  controller.ControllerIndex = patterns::ReadInteger(reader, "ControllerIndex");
  controller.Type = ControllerTypeFromString(ReadText(reader, "Type"));
  if (reader.Find("VirtualDisks") != nullptr) {
    auto disks = patterns::ReadPropertySetList(reader, "VirtualDisks");
    while (disks->MoveNext()) controller.VirtualDisks.push_back(ReadDisk(disks->Current()));
  }
  return controller;
}

BootOrder ReadBootOrder(const PropertyReaderInterface& reader) {
  BootOrder entry;
  ReadOptional(reader, "Version", entry.Version);
  if (entry.Version == 1) {
    ReadOptional(reader, "BootOrderIndex", entry.BootOrderIndex);
    entry.Type = BootDeviceFromString(ReadText(reader, "Type"));
  } else if (entry.Version == 2) {
    entry.BootSourceType = BootSourceTypeFromString(ReadText(reader, "BootSourceType"));
    ReadOptional(reader, "OtherLocation", entry.OtherLocation);
    ReadOptional(reader, "FirmwareDevicePath", entry.FirmwareDevicePath);
  }
  return entry;
}

NetworkAdapter ReadAdapter(const PropertyReaderInterface& reader) {
  NetworkAdapter adapter;
  ReadOptional(reader, "MACAddress", adapter.MACAddress);
  ReadOptional(reader, "StaticMACAddress", adapter.StaticMACAddress);
  ReadOptional(reader, "MaximumBandwidth", adapter.MaximumBandwidth);
  ReadOptional(reader, "MinimumBandwidth", adapter.MinimumBandwidth);
  adapter.NetworkAdapterType = NetworkAdapterTypeFromString(ReadText(reader, "NetworkAdapterType"));
  return adapter;
}

VirtualSwitch ReadSwitch(const PropertyReaderInterface& reader) {
  VirtualSwitch entry;
  ReadOptional(reader, "Id", entry.Id);
  ReadOptional(reader, "FriendlyName", entry.FriendlyName);
  return entry;
}

// Every property of the section, whatever its name, is a list of entries.
template <class Entry, class Read>
void ReadSectionLists(const PropertyReaderInterface& section, std::vector<Entry>& out, Read read) {
  auto properties = section.Enumerate();
  while (properties->MoveNext()) {
    ForEachElement(properties->Current().value,
                   [&](const PropertyReaderInterface& element) { out.push_back(read(element)); });
  }
}

template <class Entry, class Read>
void ReadNamedList(const PropertyReaderInterface& section, const char* name,
                   std::vector<Entry>& out, Read read) {
  if (const PropertyValue* list = section.Find(name)) {
    ForEachElement(*list,
                   [&](const PropertyReaderInterface& element) { out.push_back(read(element)); });
  }
}

// Writing: lists are written only when they have entries.
template <class Entry, class Write>
void WriteList(PropertySetInterface& target, const char* name, const std::vector<Entry>& entries,
               Write write) {
  if (entries.empty()) return;
  std::vector<PropertySetPtr> sets;
  sets.reserve(entries.size());
  for (const Entry& entry : entries) {
    auto set = std::make_shared<patterns::InMemoryPropertySet>();
    write(entry, *set);
    sets.push_back(std::move(set));
  }
  patterns::WritePropertySetList(target, name, sets.data(), sets.size());
}

void WriteDisk(const VirtualDisk& disk, PropertySetInterface& set) {
  patterns::WriteInteger(set, "Index", disk.Index);
  patterns::WriteString(set, "Type", DiskTypeToString(disk.Type));
  patterns::WriteString(set, "Path", disk.Path);
  auto qos = std::make_shared<patterns::InMemoryPropertySet>();
  patterns::WriteBool(*qos, "QOSEnable", disk.QOSSettings.QOSEnable);
  patterns::WriteInteger(*qos, "MinimumIOPS", disk.QOSSettings.MinimumIOPS);
  patterns::WriteInteger(*qos, "MaximumIOPS", disk.QOSSettings.MaximumIOPS);
  patterns::WritePropertySet(set, "QOSSettings", std::move(qos));
}

void WriteController(const StorageController& controller, PropertySetInterface& set) {
  patterns::WriteInteger(set, "ControllerIndex", controller.ControllerIndex);
  patterns::WriteString(set, "Type", ControllerTypeToString(controller.Type));
  WriteList(set, "VirtualDisks", controller.VirtualDisks, WriteDisk);
}

void WriteBootOrder(const BootOrder& entry, PropertySetInterface& set) {
  patterns::WriteInteger(set, "Version", entry.Version);
  if (entry.Version == 1) {
    patterns::WriteInteger(set, "BootOrderIndex", entry.BootOrderIndex);
    patterns::WriteString(set, "Type", BootDeviceToString(entry.Type));
  } else if (entry.Version == 2) {
    patterns::WriteString(set, "BootSourceType", BootSourceTypeToString(entry.BootSourceType));
    patterns::WriteInteger(set, "OtherLocation", entry.OtherLocation);
    patterns::WriteString(set, "FirmwareDevicePath", entry.FirmwareDevicePath);
  }
}

void WriteAdapter(const NetworkAdapter& adapter, PropertySetInterface& set) {
  patterns::WriteString(set, "MACAddress", adapter.MACAddress);
  patterns::WriteBool(set, "StaticMACAddress", adapter.StaticMACAddress);
  patterns::WriteString(set, "NetworkAdapterType",
                        NetworkAdapterTypeToString(adapter.NetworkAdapterType));
  patterns::WriteInteger(set, "MaximumBandwidth", adapter.MaximumBandwidth);
  patterns::WriteInteger(set, "MinimumBandwidth", adapter.MinimumBandwidth);
}

void WriteSwitch(const VirtualSwitch& entry, PropertySetInterface& set) {
  patterns::WriteString(set, "Id", entry.Id);
  patterns::WriteString(set, "FriendlyName", entry.FriendlyName);
}

}  // namespace settings_form

std::string ControllerTypeToString(ControllerType value) {
  return settings_form::ToText(settings_form::kControllerTypes, value);
}
std::string DiskTypeToString(DiskType value) {
  return settings_form::ToText(settings_form::kDiskTypes, value);
}
std::string NetworkAdapterTypeToString(NetworkAdapterType value) {
  return settings_form::ToText(settings_form::kAdapterTypes, value);
}
std::string BootDeviceToString(BootDevice value) {
  return settings_form::ToText(settings_form::kBootDevices, value);
}
std::string BootSourceTypeToString(BootSourceType value) {
  return settings_form::ToText(settings_form::kBootSources, value);
}

ControllerType ControllerTypeFromString(const std::string& text) {
  return settings_form::FromText(settings_form::kControllerTypes, text, 0);
}
DiskType DiskTypeFromString(const std::string& text) {
  return settings_form::FromText(settings_form::kDiskTypes, text, -1);
}
NetworkAdapterType NetworkAdapterTypeFromString(const std::string& text) {
  return settings_form::FromText(settings_form::kAdapterTypes, text, 2);
}
BootDevice BootDeviceFromString(const std::string& text) {
  return settings_form::FromText(settings_form::kBootDevices, text, 4);
}
BootSourceType BootSourceTypeFromString(const std::string& text) {
  return settings_form::FromText(settings_form::kBootSources, text, 0);
}

VirtualMachineSettings readVirtualMachineSettings(const patterns::PropertyReaderInterface& reader) {
  using namespace settings_form;  // NOLINT: this file's own helpers
  VirtualMachineSettings settings;
  ReadOptional(reader, "VirtualMachineName", settings.VirtualMachineName);
  ReadOptional(reader, "HostOsVersion", settings.HostOsVersion);
  ReadOptional(reader, "Generation", settings.Generation);
  if (const PropertyReaderInterface* processors = FindChild(reader, "VirtualProcessorSettings")) {
    settings.NumberOfProcessors = 1;
    ReadOptional(*processors, "NumberOfProcessors", settings.NumberOfProcessors);
  }
  if (const PropertyReaderInterface* memory = FindChild(reader, "MemorySettings")) {
    MemorySettings read;
    ReadOptional(*memory, "EnableDynamicMemory", read.EnableDynamicMemory);
    ReadOptional(*memory, "MinimumRamInMB", read.MinimumRamInMB);
    ReadOptional(*memory, "MaximumRamInMB", read.MaximumRamInMB);
    ReadOptional(*memory, "StartupRamInMB", read.StartupRamInMB);
    settings.MemorySettings = read;
  }
  if (const PropertyReaderInterface* cluster = FindChild(reader, "ClusterSettings")) {
    settings.HighAvailability = false;
    ReadOptional(*cluster, "HighAvailability", settings.HighAvailability);
  }
  if (const PropertyReaderInterface* boot = FindChild(reader, "BootOrdersSection")) {
    ReadSectionLists(*boot, settings.BootOrders, ReadBootOrder);
  }
  if (const PropertyReaderInterface* network = FindChild(reader, "NetworkAdaptersSection")) {
    ReadNamedList(*network, "Adapters", settings.Adapters, ReadAdapter);
    ReadNamedList(*network, "Switches", settings.Switches, ReadSwitch);
  }
  if (const PropertyReaderInterface* storage = FindChild(reader, "StorageControllersSection")) {
    ReadSectionLists(*storage, settings.StorageControllers, ReadController);
  }
  return settings;
}

void writeVirtualMachineSettings(const VirtualMachineSettings& settings,
                                 patterns::PropertySetInterface& set) {
  using namespace settings_form;  // NOLINT: this file's own helpers
  patterns::WriteString(set, "VirtualMachineName", settings.VirtualMachineName);
  patterns::WriteString(set, "HostOsVersion", settings.HostOsVersion);
  patterns::WriteInteger(set, "Generation", settings.Generation);
  patterns::WriteInteger(patterns::CreateChildPropertySet(set, "VirtualProcessorSettings"),
                         "NumberOfProcessors", settings.NumberOfProcessors);
  PropertySetInterface& memory = patterns::CreateChildPropertySet(set, "MemorySettings");
  patterns::WriteBool(memory, "EnableDynamicMemory", settings.MemorySettings.EnableDynamicMemory);
  patterns::WriteInteger(memory, "MinimumRamInMB", settings.MemorySettings.MinimumRamInMB);
  patterns::WriteInteger(memory, "MaximumRamInMB", settings.MemorySettings.MaximumRamInMB);
  patterns::WriteInteger(memory, "StartupRamInMB", settings.MemorySettings.StartupRamInMB);
  patterns::WriteBool(patterns::CreateChildPropertySet(set, "ClusterSettings"), "HighAvailability",
                      settings.HighAvailability);
  WriteList(patterns::CreateChildPropertySet(set, "BootOrdersSection"), "BootOrders",
            settings.BootOrders, WriteBootOrder);
  PropertySetInterface& network = patterns::CreateChildPropertySet(set, "NetworkAdaptersSection");
  WriteList(network, "Adapters", settings.Adapters, WriteAdapter);
  WriteList(network, "Switches", settings.Switches, WriteSwitch);
  WriteList(patterns::CreateChildPropertySet(set, "StorageControllersSection"),
            "StorageControllers", settings.StorageControllers, WriteController);
}

void writeStorageMapEntry(const StorageMapEntry& entry, patterns::PropertySetInterface& set) {
  patterns::WriteString(set, "Path", entry.Path);
  patterns::WriteString(set, "LogicalId", entry.LogicalId);
  patterns::WriteString(set, "VirtualMachineId", entry.VirtualMachineId);
  patterns::WriteBool(set, "SharingEnabled", entry.SharingEnabled);
}

}  // namespace hyperv
