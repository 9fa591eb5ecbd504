#include "hyperv/standalone_environment.h"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "hyperv/wmi/wmi_messages.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/plib_error.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"
#include "platform/ascii_case.h"

namespace hyperv::wmi {

namespace standalone_environment {

constexpr std::int32_t kSeverityWarning = 2;

bool IsIpV6Address(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

template <class T>
patterns::EnumeratorPtr<T> EnumeratorOver(std::vector<T> items) {
  using Enumerator = typename patterns::Enumerator<T>::template STLEnumerator<std::vector<T>>;
  return std::make_unique<Enumerator>(std::make_shared<std::vector<T>>(std::move(items)));
}

}  // namespace standalone_environment

std::string QuoteWqlText(const std::string& value) {
  std::string text;
  text.reserve(value.size());
  for (const char c : value) {
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  return text;
}

StandaloneEnvironment::StandaloneEnvironment(
    patterns::ExceptionStrategyInterface& exceptionStrategy, patterns::TraceWriterInterface& trace,
    patterns::XLogWriterInterface& xlog, ::wmi::NamespaceFactory namespaceFactory,
    std::string address, ::wmi::Sleeper sleep)
    : exceptionStrategy_(exceptionStrategy),
      trace_(trace),
      xlog_(xlog),
      namespaceFactory_(std::move(namespaceFactory)),
      address_(std::move(address)),
      sleep_(std::move(sleep)) {}

StandaloneEnvironment::~StandaloneEnvironment() = default;

bool StandaloneEnvironment::isHyperVHost(const ::wmi::NamespaceFactory& namespaceFactory,
                                         const std::string& address) {
  return namespaceFactory(kVirtualizationNamespace, address).instance() != nullptr;
}

::wmi::Namespace ConnectExistingNamespace(const ::wmi::NamespaceFactory& namespaceFactory,
                                          const std::string& path, const std::string& address) {
  ::wmi::Namespace connected = namespaceFactory(path, address);
  if (connected.instance() == nullptr) {
    patterns::ThrowError(::wmi::kHypvFacility, msg::kWmiConnectFailed,
                         {path, address, "No such namespace"});
  }
  return connected;
}

::wmi::Namespace StandaloneEnvironment::connectNamespace(const std::string& path) {
  return ConnectExistingNamespace(namespaceFactory_, path, address_);
}

std::int32_t StandaloneEnvironment::getEnvironmentType() { return ENVIRONMENT_STANDALONE; }

std::string StandaloneEnvironment::resolveDnsHostName() {
  try {
    auto systems = connectNamespace(kCimv2Namespace).CreateInstanceEnum("Win32_ComputerSystem", 2);
    if (!systems->MoveNext()) return std::string();
    const std::string name = platform::LowerAscii(systems->Current().GetString("DNSHostName"));
    if (systems->MoveNext()) {
      VI18NError warning(
          facility::kOstv, msg::kFreeText, standalone_environment::kSeverityWarning,
          VI18NError::Parameter(
              "Encountered unexpected data when resolving the DNS host name for " + address_ +
              ". The resolved name of '" + name + "' may be inaccurate."));
      xlog_.Write(*warning.GetMessage());
    }
    return name;
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    return std::string();
  }
}

std::string StandaloneEnvironment::getDomain() {
  auto systems = connectNamespace(kCimv2Namespace).CreateInstanceEnum("Win32_ComputerSystem", 1);
  return systems->MoveNext() ? systems->Current().GetString("Domain") : std::string();
}

void StandaloneEnvironment::getOperatingSystemInformation(EnvironmentInformation& information) {
  auto systems = connectNamespace(kCimv2Namespace).CreateInstanceEnum("Win32_OperatingSystem", 1);
  if (!systems->MoveNext()) return;
  const ::wmi::ClassObject& system = systems->Current();
  information.platform = system.GetString("Caption");
  information.osVersion = system.GetString("Version");
  information.isWorkstation = system.GetInt32("ProductType") == 1;
  information.is64Bit = ovccl::string::icompare(system.GetString("OSArchitecture"), "64-bit") == 0;
  information.suiteMask = system.GetInt32("SuiteMask");
}

std::string StandaloneEnvironment::getOperatingSystemCaption() {
  auto systems = connectNamespace(kCimv2Namespace).CreateInstanceEnum("CIM_OperatingSystem", 1);
  return systems->MoveNext() ? systems->Current().GetString("Caption") : std::string();
}

void StandaloneEnvironment::getIpAddresses(std::vector<std::string>& ipV4Addresses,
                                           std::vector<std::string>& ipV6Addresses) {
  ipV4Addresses.clear();
  ipV6Addresses.clear();
  auto adapters =
      connectNamespace(kCimv2Namespace).CreateInstanceEnum("Win32_NetworkAdapterConfiguration");
  while (adapters->MoveNext()) {
    for (const std::string& address : adapters->Current().GetStringArray("IPAddress")) {
      // Anything that is not an IPv6 address counts as IPv4, even when malformed.
      (standalone_environment::IsIpV6Address(address) ? ipV6Addresses : ipV4Addresses)
          .push_back(address);
    }
  }
}

EnvironmentInformation StandaloneEnvironment::getEnvironmentInformation() {
  EnvironmentInformation information;
  information.hostName = resolveDnsHostName();
  getOperatingSystemInformation(information);
  if (information.hostName.empty() || information.platform.empty() ||
      information.osVersion.empty()) {
    patterns::ThrowError(facility::kOstv, msg::kHostInformationMissing);
  }
  information.fqdn = information.hostName;
  try {
    const std::string domain = getDomain();
    if (!domain.empty()) information.fqdn += "." + domain;
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
  }
  information.platform = "Microsoft HyperV";
  return information;
}

patterns::EnumeratorPtr<HostMachineInformation> StandaloneEnvironment::getHosts(unsigned flags) {
  HostMachineInformation host;
  if (flags & HOST_DNS_NAME) host.dnsHostName = resolveDnsHostName();
  if (flags & HOST_NAME) host.name = host.dnsHostName;
  if (flags & HOST_ADDRESS) host.address = address_;
  if (flags & HOST_STATE) host.isOnline = true;
  if (flags & (HOST_OPERATING_SYSTEM | HOST_IP_ADDRESSES)) {
    try {
      if (flags & HOST_OPERATING_SYSTEM) host.operatingSystem = getOperatingSystemCaption();
      if (flags & HOST_IP_ADDRESSES) getIpAddresses(host.ipV4Addresses, host.ipV6Addresses);
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(),
                                         standalone_environment::kSeverityWarning);
      trace_.Trace(patterns::kTraceWarning, std::string("Failed to connect to WMI namespace '") +
                                                kCimv2Namespace + "' on stand alone host '" +
                                                host.dnsHostName + "'; " +
                                                "Unable to get operating system and IP addresses");
    }
  }
  std::vector<HostMachineInformation> hosts;
  hosts.push_back(std::move(host));
  return standalone_environment::EnumeratorOver(std::move(hosts));
}

std::string StandaloneEnvironment::findVirtualMachine(const std::string& id) {
  auto machines = getVirtualMachines(VM_ID | VM_NAME, {});
  while (machines->MoveNext()) {
    if (ovccl::string::icompare(machines->Current().id, id) == 0) return machines->Current().name;
  }
  return std::string();
}

patterns::EnumeratorPtr<StorageVolume> StandaloneEnvironment::getStorageVolumes(unsigned flags) {
  std::vector<StorageVolume> volumes;
  if (flags & VOLUME_LOCAL) {
    auto found =
        connectNamespace(kCimv2Namespace)
            .ExecQuery(
                std::string("SELECT DeviceID, Capacity, FreeSpace, Label, Name ") +
                "FROM Win32_Volume " +
                "WHERE SystemVolume = FALSE AND DriveType = 3 AND NOT FileSystem LIKE \"%CSVFS%\"");
    while (found->MoveNext()) {
      const ::wmi::ClassObject& object = found->Current();
      StorageVolume volume;
      volume.label = object.GetString("Label");
      volume.name = object.GetString("Name");
      volume.freeSpace = object.GetUInt64("FreeSpace");
      volume.capacity = object.GetUInt64("Capacity");
      volume.type = static_cast<std::int32_t>(VOLUME_LOCAL);
      const std::string device = object.GetString("DeviceID");
      const std::size_t brace = device.find('{');
      volume.id = device.substr(brace == std::string::npos ? 0 : brace + 1, 36);
      volumes.push_back(std::move(volume));
    }
  }
  return standalone_environment::EnumeratorOver(std::move(volumes));
}

}  // namespace hyperv::wmi
