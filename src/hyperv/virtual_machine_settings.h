#pragma once
// A virtual machine's configuration as the coordinator hands it on with a
// backup, and its property-set form. Records are plain values.

#include <cstdint>
#include <string>
#include <vector>

namespace patterns {
class PropertyReaderInterface;
class PropertySetInterface;
}  // namespace patterns

namespace hyperv {

using ControllerType = std::int32_t;      // 1 IDE, 2 SCSI
using DiskType = std::int32_t;            // 2 fixed, 3 dynamic, 4 differencing, 5 optical
using NetworkAdapterType = std::int32_t;  // 0 legacy, 1 default
using BootDevice = std::int32_t;          // 0 floppy, 1 CD, 2 hard disk, 3 network
using BootSourceType = std::int32_t;      // 1 drive, 2 network, 3 file

struct MemorySettings {
  bool EnableDynamicMemory = false;
  std::int32_t MinimumRamInMB = 0;
  std::int32_t MaximumRamInMB = 0;
  std::int32_t StartupRamInMB = 0;

  bool operator==(const MemorySettings&) const = default;
};

// Version 1 entries use BootOrderIndex and Type, version 2 entries the rest.
struct BootOrder {
  std::int32_t Version = 1;
  std::int32_t BootOrderIndex = -1;
  BootDevice Type = 4;
  std::int32_t OtherLocation = -1;
  hyperv::BootSourceType BootSourceType = 0;
  std::string FirmwareDevicePath;

  bool operator==(const BootOrder&) const = default;
};

struct NetworkAdapter {
  std::string MACAddress;
  bool StaticMACAddress = false;
  std::int32_t MaximumBandwidth = 0;
  std::int32_t MinimumBandwidth = 0;
  hyperv::NetworkAdapterType NetworkAdapterType = 1;

  bool operator==(const NetworkAdapter&) const = default;
};

struct VirtualSwitch {
  std::string Id;
  std::string FriendlyName;

  bool operator==(const VirtualSwitch&) const = default;
};

struct QOSSettings {
  bool QOSEnable = false;
  std::int32_t MinimumIOPS = 0;
  std::int32_t MaximumIOPS = 0;

  bool operator==(const QOSSettings&) const = default;
};

struct VirtualDisk {
  std::int32_t Index = -1;
  DiskType Type = -1;
  std::string Path;
  hyperv::QOSSettings QOSSettings;

  bool operator==(const VirtualDisk&) const = default;
};

struct StorageController {
  std::int32_t ControllerIndex = -1;
  ControllerType Type = 2;
  std::vector<VirtualDisk> VirtualDisks;

  bool operator==(const StorageController&) const = default;
};

struct VirtualMachineSettings {
  std::string VirtualMachineName;
  std::string HostOsVersion;
  std::int32_t Generation = 1;
  std::vector<BootOrder> BootOrders;
  std::int32_t NumberOfProcessors = 1;
  hyperv::MemorySettings MemorySettings;
  std::vector<NetworkAdapter> Adapters;
  std::vector<VirtualSwitch> Switches;
  std::vector<StorageController> StorageControllers;
  bool HighAvailability = false;

  bool operator==(const VirtualMachineSettings&) const = default;
};

struct StorageMapEntry {
  std::string Path;
  std::string LogicalId;
  std::string VirtualMachineId;
  bool SharingEnabled = false;

  bool operator==(const StorageMapEntry&) const = default;
};

// Value to text; a value outside the table gives "Unknown".
std::string ControllerTypeToString(ControllerType value);
std::string DiskTypeToString(DiskType value);
std::string NetworkAdapterTypeToString(NetworkAdapterType value);
std::string BootDeviceToString(BootDevice value);
std::string BootSourceTypeToString(BootSourceType value);

// Text to value, ignoring case; any other text (also "Unknown") gives the
// enumeration's fallback: 0, -1, 2, 4 and 0.
ControllerType ControllerTypeFromString(const std::string& text);
DiskType DiskTypeFromString(const std::string& text);
NetworkAdapterType NetworkAdapterTypeFromString(const std::string& text);
BootDevice BootDeviceFromString(const std::string& text);
BootSourceType BootSourceTypeFromString(const std::string& text);

// Reads the record's set; stops at the first fault with the framework's
// error (wrong kind, missing "ControllerIndex", a value without elements).
VirtualMachineSettings readVirtualMachineSettings(const patterns::PropertyReaderInterface& reader);
// Writes every field into `set` (the caller's "VirtualMachineSettings" child).
void writeVirtualMachineSettings(const VirtualMachineSettings& settings,
                                 patterns::PropertySetInterface& set);
void writeStorageMapEntry(const StorageMapEntry& entry, patterns::PropertySetInterface& set);

}  // namespace hyperv
