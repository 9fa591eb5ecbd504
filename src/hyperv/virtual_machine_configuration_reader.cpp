// Reads one virtual machine's configuration, folders and disks from the WMI
// objects associated with its settings.

#include <algorithm>
#include <cctype>
#include <map>
#include <pugixml.hpp>
#include <stdexcept>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "hyperv/standalone_environment.h"
#include "hyperv/wmi/method_result.h"
#include "ovccl/string_utils.h"
#include "patterns/plib_error.h"
#include "patterns/xlog_writer_interface.h"

namespace hyperv::wmi {

namespace configuration_reader {

constexpr std::int32_t kSeverityError = 3;
constexpr std::int32_t kDiskDrive = 17;
constexpr std::int32_t kIdeController = 5;
constexpr std::int32_t kScsiController = 6;
constexpr std::int32_t kLogicalDisk = 31;
constexpr std::int32_t kDifferencingDisk = 4;
constexpr const char* kVirtualHardDisk = "Microsoft:Hyper-V:Virtual Hard Disk";

using Range = std::pair<StandaloneEnvironment::RelatedObjects::const_iterator,
                        StandaloneEnvironment::RelatedObjects::const_iterator>;

Range ObjectsOf(const StandaloneEnvironment::RelatedObjects& related, const char* className) {
  return related.equal_range(className);
}

// Addresses that are not numbers fail with texts of our own rather than the
// library's bare "stoi".
std::int32_t AddressNumber(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  }
}

std::string WithoutTrailingBackslashes(std::string text) {
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return text;
}

// Object paths double the backslashes inside quoted values.
std::string UndoubleBackslashes(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

// Decimal digits with at most one leading "-" after trimming; else 0.
std::int32_t DiskTypeValue(const std::string& value) {
  const std::string text = ovccl::trim(value);
  const std::size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (text.size() == digits) return 0;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
  }
  try {
    return std::stoi(text);
  } catch (const std::out_of_range&) {
    return 0;
  }
}

// Whole-text matches of `.*<key>\s*=\s*"(<prefix>[^"]*)".*` ignoring case:
// the group of the last place where the pattern fits, as a greedy match
// takes it. No line breaks are allowed, as "." matches none.
bool StartsWithNoCase(const std::string& text, std::size_t position, const std::string& prefix) {
  return text.size() - position >= prefix.size() &&
         ovccl::string::icompare(text.substr(position, prefix.size()), prefix) == 0;
}

bool MatchQuotedValue(const std::string& text, const std::string& key, const std::string& prefix,
                      std::string& value) {
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  for (std::size_t start = text.size(); start-- > 0;) {
    if (!StartsWithNoCase(text, start, key)) continue;
    std::size_t p = start + key.size();
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= text.size() || text[p++] != '=') continue;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= text.size() || text[p++] != '"' || !StartsWithNoCase(text, p, prefix)) continue;
    const std::size_t close = text.find('"', p);
    if (close == std::string::npos) continue;
    value = text.substr(p, close - p);
    return true;
  }
  return false;
}

// `.*Microsoft:([[:xdigit:]\-]{36})\\.*` ignoring case.
bool MatchMachineId(const std::string& text, std::string& id) {
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  const std::string prefix = "Microsoft:";
  for (std::size_t start = text.size(); start-- > 0;) {
    if (!StartsWithNoCase(text, start, prefix)) continue;
    const std::size_t first = start + prefix.size();
    if (text.size() - first < 37 || text[first + 36] != '\\') continue;
    const std::string candidate = text.substr(first, 36);
    if (std::all_of(candidate.begin(), candidate.end(),
                    [](unsigned char c) { return std::isxdigit(c) || c == '-'; })) {
      id = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace configuration_reader

StandaloneEnvironment::RelatedObjects StandaloneEnvironment::getRelatedObjects(
    const VirtualMachineInformation& machine) {
  const ::wmi::Namespace virtualization = connectNamespace(kVirtualizationNamespace);
  RelatedObjects related;
  auto settings = virtualization.ExecQuery(
      "SELECT ConfigurationID FROM Msvm_VirtualSystemSettingData WHERE VirtualSystemIdentifier = "
      "\"" +
      QuoteWqlText(machine.id) + "\"");
  while (settings->MoveNext()) {
    const std::string configuration = settings->Current().GetString("ConfigurationID");
    auto associated = virtualization.ExecQuery(
        "ASSOCIATORS OF {Msvm_VirtualSystemSettingData.InstanceID=\"Microsoft:" +
        QuoteWqlText(configuration) + "\"}");
    while (associated->MoveNext()) {
      related.emplace(associated->Current().GetString("__Class"), associated->Current());
    }
  }
  return related;
}

bool StandaloneEnvironment::belongsToVirtualMachine(const ::wmi::ClassObject& object,
                                                    const VirtualMachineInformation& machine) {
  // Past the "Microsoft:" prefix; snapshot resources carry the snapshot's id.
  const std::string instanceId = object.GetString("InstanceID");
  return instanceId.size() >= machine.id.size() + 10 &&
         ovccl::string::icompare(instanceId.substr(10, machine.id.size()), machine.id) == 0;
}

void StandaloneEnvironment::readGeneration(const RelatedObjects& related,
                                           VirtualMachineInformation& machine) {
  machine.configuration.Generation = 1;
  auto [first, last] = configuration_reader::ObjectsOf(related, "Msvm_VirtualSystemSettingData");
  for (auto it = first; it != last; ++it) {
    if (ovccl::string::icompare(it->second.GetString("ConfigurationID"), machine.id) != 0) continue;
    try {
      const std::string subType = it->second.GetString("VirtualSystemSubType");
      const std::size_t colon = subType.rfind(':');
      if (colon != std::string::npos)
        machine.configuration.Generation = std::stoi(subType.substr(colon + 1));
    } catch (...) {
      // An unreadable subtype means a first-generation machine.
      machine.configuration.Generation = 1;
    }
    return;
  }
}

void StandaloneEnvironment::readMemorySettings(const RelatedObjects& related,
                                               VirtualMachineInformation& machine) {
  auto [first, last] = configuration_reader::ObjectsOf(related, "Msvm_MemorySettingData");
  for (auto it = first; it != last; ++it) {
    if (!belongsToVirtualMachine(it->second, machine)) continue;
    const ::wmi::ClassObject& memory = it->second;
    const std::string units = memory.GetString("VirtualQuantityUnits");
    if (ovccl::string::icompare(units, "byte * 2^20") != 0) {
      VI18NError error(facility::kOstv, msg::kFreeText, configuration_reader::kSeverityError,
                       VI18NError::Parameter("Unexpected Quantity-Units was found: '" + units));
      xlog_.Write(*error.GetMessage());
      return;
    }
    MemorySettings& settings = machine.configuration.MemorySettings;
    settings.EnableDynamicMemory = memory.GetBool("DynamicMemoryEnabled");
    settings.StartupRamInMB = static_cast<std::int32_t>(memory.GetUInt64("VirtualQuantity"));
    settings.MinimumRamInMB = static_cast<std::int32_t>(memory.GetUInt64("Reservation"));
    settings.MaximumRamInMB = static_cast<std::int32_t>(memory.GetUInt64("Limit"));
    return;
  }
}

void StandaloneEnvironment::readProcessorSettings(const RelatedObjects& related,
                                                  VirtualMachineInformation& machine) {
  auto [first, last] = configuration_reader::ObjectsOf(related, "Msvm_ProcessorSettingData");
  for (auto it = first; it != last; ++it) {
    if (!belongsToVirtualMachine(it->second, machine)) continue;
    machine.configuration.NumberOfProcessors =
        static_cast<std::int32_t>(it->second.GetUInt64("VirtualQuantity"));
    return;
  }
}

void StandaloneEnvironment::readNetworkAdapters(const RelatedObjects& related,
                                                const SwitchTable& switches,
                                                const BandwidthList& bandwidths,
                                                VirtualMachineInformation& machine) {
  std::map<std::string, NetworkAdapter> adapters;
  std::map<std::string, VirtualSwitch> connected;
  auto [ports, portsEnd] =
      configuration_reader::ObjectsOf(related, "Msvm_EthernetPortAllocationSettingData");
  for (auto it = ports; it != portsEnd; ++it) {
    if (!belongsToVirtualMachine(it->second, machine)) continue;
    std::string portId;
    if (!configuration_reader::MatchQuotedValue(it->second.GetString("Parent"), "InstanceID",
                                                "Microsoft:", portId)) {
      continue;
    }
    portId = configuration_reader::UndoubleBackslashes(portId);
    const std::vector<std::string> hostResource = it->second.GetStringArray("HostResource");
    std::string switchName;
    if (hostResource.empty() ||
        !configuration_reader::MatchQuotedValue(hostResource.front(), "Name", "", switchName)) {
      continue;
    }
    const auto hostSwitch = switches.find(switchName);
    if (hostSwitch == switches.end()) continue;
    connected.emplace(hostSwitch->first, hostSwitch->second);
    const auto bandwidth =
        std::find_if(bandwidths.begin(), bandwidths.end(), [&](const BandwidthSetting& b) {
          return b.instanceId.size() > portId.size() &&
                 b.instanceId.compare(0, portId.size(), portId) == 0;
        });
    NetworkAdapter& adapter = adapters[portId];
    if (bandwidth != bandwidths.end()) {
      adapter.MaximumBandwidth = bandwidth->limit;
      adapter.MinimumBandwidth = bandwidth->reservation;
    }
  }
  for (const auto& [className, type] :
       {std::pair<const char*, NetworkAdapterType>{"Msvm_EmulatedEthernetPortSettingData", 0},
        {"Msvm_SyntheticEthernetPortSettingData", 1}}) {
    auto [first, last] = configuration_reader::ObjectsOf(related, className);
    for (auto it = first; it != last; ++it) {
      const auto adapter = adapters.find(it->second.GetString("InstanceID"));
      if (adapter == adapters.end()) continue;
      adapter->second.NetworkAdapterType = type;
      adapter->second.MACAddress = it->second.GetString("Address");
      adapter->second.StaticMACAddress = it->second.GetBool("StaticMacAddress");
    }
  }
  for (auto& entry : adapters) machine.configuration.Adapters.push_back(std::move(entry.second));
  for (auto& entry : connected) machine.configuration.Switches.push_back(std::move(entry.second));
}

void StandaloneEnvironment::readStorageControllers(const RelatedObjects& related,
                                                   VirtualMachineInformation& machine) {
  std::map<std::string, ::wmi::ClassObject> drives;
  // In enumeration order, found by path.
  std::vector<std::pair<std::string, StorageController>> controllers;
  auto findController = [&controllers](const std::string& path) {
    return std::find_if(controllers.begin(), controllers.end(),
                        [&](const auto& c) { return c.first == path; });
  };
  auto [first, last] =
      configuration_reader::ObjectsOf(related, "Msvm_ResourceAllocationSettingData");
  for (auto it = first; it != last; ++it) {
    if (it->second.GetInt32("ResourceType") == configuration_reader::kDiskDrive) {
      drives.emplace(it->second.GetPath(), it->second);
    }
  }
  std::int32_t scsiIndex = 0;
  for (auto it = first; it != last; ++it) {
    if (!belongsToVirtualMachine(it->second, machine)) continue;
    const std::int32_t resourceType = it->second.GetInt32("ResourceType");
    if (resourceType != configuration_reader::kIdeController &&
        resourceType != configuration_reader::kScsiController) {
      continue;
    }
    std::string owner;
    if (!configuration_reader::MatchMachineId(it->second.GetString("InstanceID"), owner) ||
        ovccl::string::icompare(owner, machine.id) != 0) {
      continue;
    }
    StorageController controller;
    if (resourceType == configuration_reader::kIdeController) {
      controller.Type = 1;
      controller.ControllerIndex =
          configuration_reader::AddressNumber(it->second.GetString("Address"));
    } else {
      controller.Type = 2;
      controller.ControllerIndex = scsiIndex++;
    }
    controllers.emplace_back(it->second.GetPath(), std::move(controller));
  }
  auto [disks, disksEnd] =
      configuration_reader::ObjectsOf(related, "Msvm_StorageAllocationSettingData");
  for (auto it = disks; it != disksEnd; ++it) {
    const ::wmi::ClassObject& allocation = it->second;
    if (ovccl::string::icompare(allocation.GetString("ResourceSubType"),
                                configuration_reader::kVirtualHardDisk) != 0)
      continue;
    const auto drive = drives.find(allocation.GetString("Parent"));
    if (drive == drives.end()) continue;
    const auto controller = findController(drive->second.GetString("Parent"));
    if (controller == controllers.end()) continue;
    const std::vector<std::string> hostResource = allocation.GetStringArray("HostResource");
    if (hostResource.empty()) continue;
    VirtualDisk disk;
    disk.Path = hostResource.front();
    disk.Type = getVirtualHardDiskType(disk.Path);
    disk.Index = configuration_reader::AddressNumber(drive->second.GetString("AddressOnParent"));
    try {
      disk.QOSSettings.MaximumIOPS = allocation.GetInt32("IOPSLimit");
      disk.QOSSettings.MinimumIOPS = allocation.GetInt32("IOPSReservation");
      disk.QOSSettings.QOSEnable =
          disk.QOSSettings.MaximumIOPS >= 1 || disk.QOSSettings.MinimumIOPS > 0;
    } catch (const VError&) {
      // Hosts without storage QoS report no such properties.
      disk.QOSSettings = QOSSettings();
    }
    controller->second.VirtualDisks.push_back(std::move(disk));
  }
  for (auto& entry : controllers)
    machine.configuration.StorageControllers.push_back(std::move(entry.second));
}

void StandaloneEnvironment::readPathsAndVirtualHardDisks(const RelatedObjects& related,
                                                         VirtualMachineInformation& machine) {
  auto [first, last] = configuration_reader::ObjectsOf(related, "Msvm_VirtualSystemSettingData");
  for (auto it = first; it != last; ++it) {
    const std::string configuration = configuration_reader::WithoutTrailingBackslashes(
        it->second.GetString("ConfigurationDataRoot"));
    std::string suspend =
        configuration_reader::WithoutTrailingBackslashes(it->second.GetString("SuspendDataRoot"));
    const std::string snapshot =
        configuration_reader::WithoutTrailingBackslashes(it->second.GetString("SnapshotDataRoot"));
    const std::string swap =
        configuration_reader::WithoutTrailingBackslashes(it->second.GetString("SwapFileDataRoot"));
    if (!suspend.empty()) suspend = configuration + "\\" + suspend;
    for (const std::string* folder :
         std::initializer_list<const std::string*>{&configuration, &suspend, &snapshot, &swap}) {
      if (!folder->empty()) machine.paths.insert(*folder);
    }
  }
  auto [disks, disksEnd] =
      configuration_reader::ObjectsOf(related, "Msvm_StorageAllocationSettingData");
  for (auto it = disks; it != disksEnd; ++it) {
    const ::wmi::ClassObject& allocation = it->second;
    if (allocation.GetInt32("ResourceType") != configuration_reader::kLogicalDisk ||
        allocation.GetString("ResourceSubType") != configuration_reader::kVirtualHardDisk) {
      continue;
    }
    const std::vector<std::string> hostResource = allocation.GetStringArray("HostResource");
    if (hostResource.empty()) continue;
    VirtualHardDisk disk;
    disk.path = hostResource.front();
    disk.type = getVirtualHardDiskType(disk.path);
    if (disk.type != configuration_reader::kDifferencingDisk && disk.type != -1) {
      const std::string instanceId = allocation.GetString("InstanceID");
      const std::size_t backslash = instanceId.find('\\');
      disk.diskId = backslash == std::string::npos ? instanceId : instanceId.substr(backslash + 1);
    }
    try {
      disk.persistentReservationsSupported = allocation.GetBool("PersistentReservationsSupported");
    } catch (const VError&) {
      // Older hosts know no shared disks.
      disk.persistentReservationsSupported = false;
    }
    disk.virtualMachineId = machine.id;
    const std::size_t lastBackslash = disk.path.rfind('\\');
    machine.paths.insert(lastBackslash == std::string::npos ? disk.path
                                                            : disk.path.substr(0, lastBackslash));
    machine.virtualHardDisks.push_back(std::move(disk));
  }
}

std::int32_t StandaloneEnvironment::getVirtualHardDiskType(const std::string& path) {
  const ::wmi::Namespace virtualization = connectNamespace(kVirtualizationNamespace);
  if (imageManagementService_.instance() == nullptr) {
    imageManagementService_ = virtualization.GetObject("Msvm_ImageManagementService");
  }
  ::wmi::ClassObject input = imageManagementService_.GetMethod("GetVirtualHardDiskSettingData");
  if (input.instance() == nullptr) {
    patterns::ThrowError(facility::kOstv, msg::kUnexpectedError,
                         {"GetVirtualHardDiskSettingData() WMI"});
  }
  input.SetProperty("Path", path);
  const ::wmi::ClassObject output = virtualization.ExecMethod(
      "Msvm_ImageManagementService.Name=\"vhdsvc\"", "GetVirtualHardDisksettingData", input);
  ::wmi::CheckMethodResult("GetVirtualHardDisksettingData", virtualization, output, sleep_);
  const std::string settings = output.GetString("settingData");
  pugi::xml_document document;
  if (document.load_string(settings.c_str())) {
    for (const pugi::xpath_node& selected : document.select_nodes("/INSTANCE/PROPERTY/VALUE")) {
      const pugi::xml_node value = selected.node();
      if (ovccl::string::icompare(value.parent().attribute("NAME").value(), "Type") != 0) continue;
      return configuration_reader::DiskTypeValue(value.child_value());
    }
  }
  patterns::ThrowError(facility::kOstv, msg::kDiskSettingMissing, {"Type"});
}

}  // namespace hyperv::wmi
