#pragma once
// The Hyper-V environment of one stand-alone host, read through the host's
// "root\cimv2" and "root\Virtualization\v2" WMI namespaces.
//
// Takes no lock: one caller at a time. The only state that changes after
// construction is the cached image management service class object.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hyperv/environment_interface.h"
#include "hyperv/wmi/connections.h"
#include "hyperv/wmi/namespace.h"

namespace patterns {
class ExceptionStrategyInterface;
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace hyperv::wmi {

inline constexpr const char* kCimv2Namespace = "root\\cimv2";
inline constexpr const char* kVirtualizationNamespace = "root\\Virtualization\\v2";

class StandaloneEnvironment : public EnvironmentInterface {
 public:
  // The three services are not owned and outlive the environment. `sleep`
  // waits between polls of the jobs that WMI methods start.
  StandaloneEnvironment(patterns::ExceptionStrategyInterface& exceptionStrategy,
                        patterns::TraceWriterInterface& trace, patterns::XLogWriterInterface& xlog,
                        ::wmi::NamespaceFactory namespaceFactory, std::string address,
                        ::wmi::Sleeper sleep);

  patterns::EnumeratorPtr<HostMachineInformation> getHosts(unsigned flags) override;
  std::string findVirtualMachine(const std::string& id) override;
  patterns::EnumeratorPtr<VirtualMachineInformation> getVirtualMachines(
      unsigned flags, const std::vector<std::string>& ids) override;
  EnvironmentInformation getEnvironmentInformation() override;
  std::int32_t getEnvironmentType() override;
  patterns::EnumeratorPtr<StorageVolume> getStorageVolumes(unsigned flags) override;
  virtual ~StandaloneEnvironment();

  // Whether "root\Virtualization\v2" exists at the address; connection
  // errors reach the caller.
  static bool isHyperVHost(const ::wmi::NamespaceFactory& namespaceFactory,
                           const std::string& address);

  // Throws HYPV 9615 (path, address, "No such namespace") when the host has
  // no such namespace.
  ::wmi::Namespace connectNamespace(const std::string& path);

  // Host information. resolveDnsHostName never throws (failures go to the
  // exception strategy and give an empty name); the others let errors pass.
  std::string resolveDnsHostName();
  std::string getDomain();
  void getOperatingSystemInformation(EnvironmentInformation& information);
  std::string getOperatingSystemCaption();
  void getIpAddresses(std::vector<std::string>& ipV4Addresses,
                      std::vector<std::string>& ipV6Addresses);

  // The machine list, its host-wide tables and sizes.
  using SwitchTable = std::multimap<std::string, VirtualSwitch>;
  struct BandwidthSetting {
    std::string instanceId;
    std::int32_t reservation = 0;
    std::int32_t limit = 0;
  };
  using BandwidthList = std::vector<BandwidthSetting>;
  std::vector<VirtualMachineInformation> enumerateVirtualMachines(unsigned flags);
  SwitchTable getVirtualSwitches();
  BandwidthList getBandwidthSettings();
  void addSystemFilesSizes(std::vector<VirtualMachineInformation>& machines);

  // The configuration readers, over one machine's related objects: the
  // associated objects of its settings and of its snapshots' settings, by
  // WMI class name in the order found.
  using RelatedObjects = std::multimap<std::string, ::wmi::ClassObject, LessIgnoringCase>;
  RelatedObjects getRelatedObjects(const VirtualMachineInformation& machine);
  bool belongsToVirtualMachine(const ::wmi::ClassObject& object,
                               const VirtualMachineInformation& machine);
  void readGeneration(const RelatedObjects& related, VirtualMachineInformation& machine);
  void readMemorySettings(const RelatedObjects& related, VirtualMachineInformation& machine);
  void readProcessorSettings(const RelatedObjects& related, VirtualMachineInformation& machine);
  void readNetworkAdapters(const RelatedObjects& related, const SwitchTable& switches,
                           const BandwidthList& bandwidths, VirtualMachineInformation& machine);
  void readStorageControllers(const RelatedObjects& related, VirtualMachineInformation& machine);
  void readPathsAndVirtualHardDisks(const RelatedObjects& related,
                                    VirtualMachineInformation& machine);
  // 2 fixed, 3 dynamic, 4 differencing, as Hyper-V reports the file.
  std::int32_t getVirtualHardDiskType(const std::string& path);

 private:
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  patterns::TraceWriterInterface& trace_;
  patterns::XLogWriterInterface& xlog_;
  ::wmi::NamespaceFactory namespaceFactory_;
  std::string address_;
  ::wmi::ClassObject imageManagementService_;
  ::wmi::Sleeper sleep_;
};

// The namespace at the address; throws HYPV 9615 (path, address, "No such
// namespace") when the computer has none.
::wmi::Namespace ConnectExistingNamespace(const ::wmi::NamespaceFactory& namespaceFactory,
                                          const std::string& path, const std::string& address);

// A value for a WQL string literal or a quoted object-path key: `\` and `"`
// escaped.
std::string QuoteWqlText(const std::string& value);

}  // namespace hyperv::wmi
