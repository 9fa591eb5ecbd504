// The machine list of a stand-alone host: which computer systems are
// virtual machines, the id filter, the details per machine and the sizes of
// their system files.

#include <algorithm>
#include <cctype>
#include <memory>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "hyperv/standalone_environment.h"
#include "hyperv/wmi/method_result.h"
#include "hyperv/wmi/wmi_messages.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/plib_error.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace hyperv::wmi {

namespace standalone_virtual_machines {

constexpr std::int32_t kSeverityWarning = 2;

// The whole name is a GUID without braces: 8-4-4-4-12 hexadecimal digits.
bool IsVirtualMachineName(const std::string& name) {
  constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t position = 0;
  for (std::size_t group = 0; group < 5; ++group) {
    if (group > 0 && (position >= name.size() || name[position++] != '-')) return false;
    for (std::size_t i = 0; i < kGroups[group]; ++i, ++position) {
      if (position >= name.size() || !std::isxdigit(static_cast<unsigned char>(name[position])))
        return false;
    }
  }
  return position == name.size();
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Keeps the machines whose id occurs in `ids`, each at most as often as it
// occurs there, in ascending id order.
void KeepOnly(std::vector<VirtualMachineInformation>& machines, std::vector<std::string> ids) {
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  std::stable_sort(machines.begin(), machines.end(),
                   [](const VirtualMachineInformation& a, const VirtualMachineInformation& b) {
                     return a.id < b.id;
                   });
  std::vector<VirtualMachineInformation> kept;
  auto wanted = ids.begin();
  for (VirtualMachineInformation& machine : machines) {
    while (wanted != ids.end() && *wanted < machine.id) ++wanted;
    if (wanted == ids.end()) break;
    if (*wanted == machine.id) {
      kept.push_back(std::move(machine));
      ++wanted;
    }
  }
  machines = std::move(kept);
}

}  // namespace standalone_virtual_machines

std::vector<VirtualMachineInformation> StandaloneEnvironment::enumerateVirtualMachines(
    unsigned flags) {
  const std::string hostName = resolveDnsHostName();
  std::vector<VirtualMachineInformation> machines;
  auto systems =
      connectNamespace(kVirtualizationNamespace).CreateInstanceEnum("Msvm_ComputerSystem");
  int physicalMachines = 0;
  while (systems->MoveNext()) {
    const ::wmi::ClassObject& system = systems->Current();
    const std::string name = system.GetString("Name");
    if (!standalone_virtual_machines::IsVirtualMachineName(name)) {
      trace_.Trace(patterns::kTraceDebug,
                   "Excluding system with ID '" + name +
                       "' from list of virtual machines since we believe it is not a VM");
      if (++physicalMachines > 1) {
        VI18NError warning(
            facility::kOstv, msg::kFreeText, standalone_virtual_machines::kSeverityWarning,
            VI18NError::Parameter(
                "Encountered more than one physical machine when enumerating virtual machines"));
        xlog_.Write(*warning.GetMessage());
      }
      continue;
    }
    VirtualMachineInformation machine;
    if (flags & VM_ID) machine.id = standalone_virtual_machines::Upper(name);
    if (flags & VM_NAME) {
      machine.name = system.GetString("ElementName");
      machine.configuration.VirtualMachineName = machine.name;
    }
    machine.hostName = hostName;
    machine.hostAddress = address_;
    machines.push_back(std::move(machine));
  }
  return machines;
}

patterns::EnumeratorPtr<VirtualMachineInformation> StandaloneEnvironment::getVirtualMachines(
    unsigned flags, const std::vector<std::string>& ids) {
  std::vector<VirtualMachineInformation> machines = enumerateVirtualMachines(flags);
  if (!ids.empty()) standalone_virtual_machines::KeepOnly(machines, ids);
  if (flags & VM_DETAILS_MASK) {
    const SwitchTable switches = getVirtualSwitches();
    const BandwidthList bandwidths = getBandwidthSettings();
    const std::string hostOsVersion = getEnvironmentInformation().osVersion;
    std::vector<VirtualMachineInformation> read;
    for (VirtualMachineInformation& machine : machines) {
      try {
        const RelatedObjects related = getRelatedObjects(machine);
        readGeneration(related, machine);
        readMemorySettings(related, machine);
        readProcessorSettings(related, machine);
        readNetworkAdapters(related, switches, bandwidths, machine);
        readStorageControllers(related, machine);
        readPathsAndVirtualHardDisks(related, machine);
        machine.configuration.HostOsVersion = hostOsVersion;
        read.push_back(std::move(machine));
      } catch (...) {
        exceptionStrategy_.HandleException(std::current_exception(), 0);
        VI18NError skipped(
            ::wmi::kHypvFacility, msg::kFreeText,
            VI18NError::Parameter("Skipped virtual machine '" + machine.name + "' [" + machine.id +
                                  "] because an error occurred while retrieving its settings."));
        xlog_.Write(*skipped.GetMessage());
      }
    }
    machines = std::move(read);
  }
  if (flags & VM_SYSTEM_FILES_SIZE) addSystemFilesSizes(machines);
  using Enumerator = patterns::Enumerator<VirtualMachineInformation>::STLEnumerator<
      std::vector<VirtualMachineInformation>>;
  return std::make_unique<Enumerator>(
      std::make_shared<std::vector<VirtualMachineInformation>>(std::move(machines)));
}

StandaloneEnvironment::SwitchTable StandaloneEnvironment::getVirtualSwitches() {
  SwitchTable switches;
  auto found =
      connectNamespace(kVirtualizationNamespace).CreateInstanceEnum("Msvm_VirtualEthernetSwitch");
  while (found->MoveNext()) {
    VirtualSwitch entry;
    entry.Id = found->Current().GetString("Name");
    entry.FriendlyName = found->Current().GetString("ElementName");
    switches.emplace(entry.Id, entry);
  }
  return switches;
}

StandaloneEnvironment::BandwidthList StandaloneEnvironment::getBandwidthSettings() {
  BandwidthList bandwidths;
  auto found = connectNamespace(kVirtualizationNamespace)
                   .CreateInstanceEnum("Msvm_EthernetSwitchPortBandwidthSettingData");
  while (found->MoveNext()) {
    const ::wmi::ClassObject& object = found->Current();
    bandwidths.push_back(
        {object.GetString("InstanceID"), object.GetInt32("Reservation"), object.GetInt32("Limit")});
  }
  return bandwidths;
}

void StandaloneEnvironment::addSystemFilesSizes(std::vector<VirtualMachineInformation>& machines) {
  const ::wmi::Namespace virtualization = connectNamespace(kVirtualizationNamespace);
  ::wmi::ClassObject input = virtualization.GetObject("Msvm_VirtualSystemManagementService")
                                 .GetMethod("GetSizeOfSystemFiles");
  if (input.instance() == nullptr) {
    patterns::ThrowError(::wmi::kHypvFacility, msg::kMethodTakesNoInput, {"GetSizeOfSystemFiles"});
  }
  auto settings = virtualization.ExecQuery(
      "SELECT * FROM Cim_VirtualSystemSettingData WHERE Caption=\"Virtual Machine Settings\" AND "
      "(VirtualSystemType=\"Microsoft:Hyper-V:System:Realized\" OR "
      "VirtualSystemType=\"Microsoft:Hyper-V:Snapshot:Realized\")");
  while (settings->MoveNext()) {
    const ::wmi::ClassObject& setting = settings->Current();
    const std::string owner = setting.GetString("VirtualSystemIdentifier");
    for (VirtualMachineInformation& machine : machines) {
      if (ovccl::string::icompare(machine.id, owner) != 0) continue;
      input.SetProperty("Vssd", setting.GetPath());
      const ::wmi::ClassObject output = virtualization.ExecMethod(
          "Msvm_VirtualSystemManagementService.Name=\"vmms\"", "GetSizeOfSystemFiles", input);
      ::wmi::CheckMethodResult("GetSizeOfSystemFiles", virtualization, output, sleep_);
      machine.systemFilesSize += output.GetUInt64("Size");
    }
  }
}

}  // namespace hyperv::wmi
