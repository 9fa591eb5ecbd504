#include "hyperv/cluster_environment.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <pugixml.hpp>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "hyperv/standalone_environment.h"
#include "hyperv/wmi/windows_api_exception.h"
#include "hyperv/wmi/wmi_messages.h"
#include "patterns/async_latch.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/job_log_text.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/plib_error.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/sockets_interface.h"
#include "patterns/threadpool_interface.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"
#include "platform/ascii_case.h"

namespace hyperv::wmi {

namespace cluster_environment {

constexpr std::int32_t kSeverityWarning = 2;
constexpr std::int32_t kSeverityError = 3;
constexpr std::uint64_t kBytesPerMegabyte = 1048576;

template <class T>
patterns::EnumeratorPtr<T> ClusterEnumeratorOver(std::vector<T> items) {
  using Enumerator = typename patterns::Enumerator<T>::template STLEnumerator<std::vector<T>>;
  return std::make_unique<Enumerator>(std::make_shared<std::vector<T>>(std::move(items)));
}

std::string HexResult(std::int32_t hresult) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(hresult));
  return text;
}

}  // namespace cluster_environment

HostEnvironmentFactory MakeHostEnvironmentFactory(
    patterns::ExceptionStrategyInterface& exceptionStrategy, patterns::TraceWriterInterface& trace,
    patterns::XLogWriterInterface& xlog, ::wmi::NamespaceFactory namespaceFactory,
    ::wmi::Sleeper sleep) {
  return [&exceptionStrategy, &trace, &xlog, namespaceFactory = std::move(namespaceFactory),
          sleep = std::move(sleep)](const std::string& address) {
    return std::make_shared<StandaloneEnvironment>(exceptionStrategy, trace, xlog, namespaceFactory,
                                                   address, sleep);
  };
}

ClusterEnvironment::ClusterEnvironment(
    patterns::ThreadpoolInterface& threadpool, patterns::LifetimeManagerInterface& lifetime,
    patterns::ExceptionStrategyInterface& exceptionStrategy, patterns::TraceWriterInterface& trace,
    patterns::XLogWriterInterface& log, ::wmi::NamespaceFactory namespaceFactory,
    HostEnvironmentFactory hostEnvironmentFactory, std::string clusterAddress,
    patterns::SocketsInterface& sockets)
    : threadpool_(threadpool),
      lifetime_(lifetime),
      exceptionStrategy_(exceptionStrategy),
      trace_(trace),
      log_(log),
      namespaceFactory_(std::move(namespaceFactory)),
      hostEnvironmentFactory_(std::move(hostEnvironmentFactory)),
      clusterAddress_(std::move(clusterAddress)),
      sockets_(sockets) {}

ClusterEnvironment::~ClusterEnvironment() = default;

std::int32_t ClusterEnvironment::getEnvironmentType() { return ENVIRONMENT_CLUSTER; }

bool ClusterEnvironment::isFailoverCluster(const ::wmi::NamespaceFactory& namespaceFactory,
                                           const std::string& address) {
  const ::wmi::Namespace cluster = namespaceFactory(kClusterNamespace, address);
  if (cluster.instance() == nullptr) return false;
  try {
    return cluster.GetObject("MSCluster_ResourceGroup").instance() != nullptr;
  } catch (...) {
    return false;
  }
}

::wmi::Namespace ClusterEnvironment::connectNamespace(const std::string& path) {
  return ConnectExistingNamespace(namespaceFactory_, path, clusterAddress_);
}

::wmi::Namespace ClusterEnvironment::tryConnectNamespace(const std::string& path,
                                                         const std::string& address) {
  try {
    return namespaceFactory_(path, address);
  } catch (const agent::win::WindowsApiException& error) {
    trace_.Trace(patterns::kTraceWarning,
                 "Failed to connect to WMI namespace '" + path + "' on '" + address +
                     "' (hr=" + cluster_environment::HexResult(error.GetHResult()) + ")");
    return ::wmi::Namespace();
  }
}

bool ClusterEnvironment::isReverseResolvable(const std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* resolved = nullptr;
  if (sockets_.GetAddrInfo(address.c_str(), nullptr, &hints, &resolved) != 0) return false;
  bool found = false;
  for (const addrinfo* entry = resolved; entry != nullptr && !found; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    char host[NI_MAXHOST];
    found = sockets_.GetNameInfo(entry->ai_addr, entry->ai_addrlen, host, sizeof host, nullptr, 0,
                                 NI_NAMEREQD) == 0;
  }
  if (resolved != nullptr) sockets_.FreeAddrInfo(resolved);
  return found;
}

void ClusterEnvironment::buildNetworkInfoMap(const ::wmi::Namespace& cluster, NetworkInfoMap& map) {
  map.clear();
  std::vector<::wmi::ClassObject> interfaces;
  std::unordered_map<std::string, std::vector<::wmi::ClassObject>> networks;
  auto found = cluster.ExecQuery(
      "SELECT Node, Address, Network, IPv4Addresses, IPv6Addresses FROM "
      "MSCluster_NetworkInterface");
  while (found->MoveNext()) {
    interfaces.push_back(found->Current());
    networks[found->Current().GetString("Network")].push_back(found->Current());
  }

  std::string chosen;
  for (const auto& [network, members] : networks) {
    for (const ::wmi::ClassObject& member : members) {
      const std::string address = member.GetString("Address");
      if (address.empty()) {
        trace_.Trace(patterns::kTraceInformation,
                     "Address of " + network + " is empty. Check next address.");
        continue;
      }
      if (!isReverseResolvable(address)) continue;
      trace_.Trace(patterns::kTraceInformation,
                   "Testing connection network " + network + " address " + address);
      if (tryConnectNamespace(kClusterNamespace, address).instance() != nullptr) {
        chosen = network;
        break;
      }
    }
    if (!chosen.empty()) break;
  }

  auto nodes = cluster.ExecQuery("SELECT Name, State FROM MSCluster_Node");
  while (nodes->MoveNext()) {
    const std::string name = nodes->Current().GetString("Name");
    const auto match = std::find_if(interfaces.begin(), interfaces.end(), [&](const auto& item) {
      return platform::EqualsIgnoringCase(item.GetString("Network"), chosen) &&
             platform::EqualsIgnoringCase(item.GetString("Node"), name);
    });
    if (match == interfaces.end()) continue;
    NodeNetworkInfo info;
    info.address = match->GetString("Address");
    info.ipV4Addresses = match->GetStringArray("IPv4Addresses");
    info.ipV6Addresses = match->GetStringArray("IPv6Addresses");
    map.emplace(platform::LowerAscii(name), std::move(info));
    interfaces.erase(match);
  }
}

void ClusterEnvironment::collectHosts(const ::wmi::Namespace& cluster, unsigned flags,
                                      std::vector<HostMachineInformation>& hosts) {
  hosts.clear();
  NetworkInfoMap networkInfo;
  if (flags & (HOST_ADDRESS | HOST_IP_ADDRESSES)) buildNetworkInfoMap(cluster, networkInfo);

  auto nodes = cluster.CreateInstanceEnum("MSCluster_Node");
  while (nodes->MoveNext()) {
    const ::wmi::ClassObject& node = nodes->Current();
    HostMachineInformation host;
    host.dnsHostName = platform::LowerAscii(node.GetString("Name"));
    if (flags & HOST_NAME) host.name = host.dnsHostName;
    if (flags & HOST_STATE) host.isOnline = node.GetInt32("State") == 0;
    const auto entry = networkInfo.find(host.dnsHostName);
    if (entry != networkInfo.end()) {
      if (flags & HOST_ADDRESS) host.address = entry->second.address;
      if (flags & HOST_IP_ADDRESSES) {
        host.ipV4Addresses = entry->second.ipV4Addresses;
        host.ipV6Addresses = entry->second.ipV6Addresses;
      }
    } else {
      trace_.Trace(patterns::kTraceWarning,
                   "DNS hostname '" + host.dnsHostName +
                       "'not found in network info map; Unable to get IP addresses.");
    }
    if (host.isOnline && (flags & HOST_OPERATING_SYSTEM)) {
      // An empty server is the local computer: never ask it for a node's data.
      const ::wmi::Namespace cimv2 = host.address.empty()
                                         ? ::wmi::Namespace()
                                         : tryConnectNamespace(kCimv2Namespace, host.address);
      if (cimv2.instance() != nullptr) {
        auto systems = cimv2.CreateInstanceEnum("CIM_OperatingSystem", 1);
        if (systems->MoveNext()) host.operatingSystem = systems->Current().GetString("Caption");
      } else {
        trace_.Trace(patterns::kTraceWarning,
                     std::string("Failed to connect to WMI namespace '") + kCimv2Namespace +
                         "' on node '" + host.dnsHostName + "'; Unable to get operating system");
      }
    }
    hosts.push_back(std::move(host));
  }
}

patterns::EnumeratorPtr<HostMachineInformation> ClusterEnvironment::getHosts(unsigned flags) {
  const ::wmi::Namespace cluster = connectNamespace(kClusterNamespace);
  if (flags & HOST_OPERATING_SYSTEM) flags |= HOST_ADDRESS | HOST_DNS_NAME;
  std::vector<HostMachineInformation> hosts;
  collectHosts(cluster, flags, hosts);
  return cluster_environment::ClusterEnumeratorOver(std::move(hosts));
}

void ClusterEnvironment::collectClusterSharedVolumes(std::vector<StorageVolume>& volumes) {
  const ::wmi::Namespace cluster = connectNamespace(kClusterNamespace);
  auto found = cluster.CreateInstanceEnum("MSCluster_ClusterSharedVolume");
  while (found->MoveNext()) {
    const std::string volumeName = found->Current().GetString("Name");
    const std::string associators = "ASSOCIATORS OF {MSCluster_ClusterSharedVolume=\"" +
                                    QuoteWqlText(volumeName) + "\"} WHERE AssocClass = ";
    StorageVolume volume;
    volume.type = static_cast<std::int32_t>(VOLUME_CLUSTER_SHARED);
    volume.name = volumeName;

    auto resources = cluster.ExecQuery(associators + "MSCluster_ClusterSharedVolumeToResource", 1);
    if (resources->MoveNext()) {
      volume.label = resources->Current().GetString("Name");
    } else {
      patterns::WriteJobLogText(
          log_, cluster_environment::kSeverityError,
          "Unable to retrieve the CSV resources associated with the volume: '" + volumeName +
              "'. Failed querying for the resource object.");
    }
    auto partitions =
        cluster.ExecQuery(associators + "MSCluster_ClusterSharedVolumeToPartition", 1);
    if (partitions->MoveNext()) {
      const ::wmi::ClassObject& partition = partitions->Current();
      volume.capacity = partition.GetUInt64("TotalSize") * cluster_environment::kBytesPerMegabyte;
      volume.freeSpace = partition.GetUInt64("FreeSpace") * cluster_environment::kBytesPerMegabyte;
      volume.id = partition.GetString("VolumeGuid");
    } else {
      patterns::WriteJobLogText(
          log_, cluster_environment::kSeverityError,
          "Unable to retrieve the CSV partitions associated with the volume: '" + volumeName +
              "'. Failed querying for partition sizes.");
    }
    volumes.push_back(std::move(volume));
  }
}

patterns::EnumeratorPtr<StorageVolume> ClusterEnvironment::getStorageVolumes(unsigned flags) {
  std::vector<StorageVolume> volumes;
  if (flags & VOLUME_CLUSTER_SHARED) collectClusterSharedVolumes(volumes);
  if (flags & VOLUME_LOCAL) {
    bool skipped = false;
    auto hosts = getHosts(HOST_ADDRESS | HOST_DNS_NAME);
    while (hosts->MoveNext()) {
      // An empty server would report the coordinator's own volumes.
      if (hosts->Current().address.empty()) {
        skipped = true;
        continue;
      }
      auto local =
          hostEnvironmentFactory_(hosts->Current().address)->getStorageVolumes(VOLUME_LOCAL);
      while (local->MoveNext()) volumes.push_back(local->Current());
    }
    if (skipped) {
      VI18NError warning(facility::kOstv, msg::kClusterNodesNotSearched,
                         cluster_environment::kSeverityWarning);
      log_.Write(*warning.GetMessage());
    }
  }
  return cluster_environment::ClusterEnumeratorOver(std::move(volumes));
}

std::vector<VirtualMachineInformation> ClusterEnvironment::searchVirtualMachines(
    unsigned flags, const std::vector<std::string>& ids, std::uint64_t* failedHosts) {
  auto context = std::make_shared<VirtualMachineSearchContext>();
  context->ids = ids;
  std::sort(context->ids.begin(), context->ids.end());

  auto hosts = getHosts(HOST_ADDRESS | HOST_DNS_NAME | HOST_STATE);
  {
    patterns::AsyncLatch latch(threadpool_);
    const std::weak_ptr<ClusterEnvironment> self = patterns::ShareWithLifetime(lifetime_, this);
    while (hosts->MoveNext()) {
      const HostMachineInformation& node = hosts->Current();
      if (node.isOnline) {
        latch.Schedule(
            patterns::MakeAsync(self, &ClusterEnvironment::searchHost, node, flags, context));
      } else {
        VI18NError warning(
            facility::kOstv, msg::kClusterNodeOffline, cluster_environment::kSeverityWarning,
            VI18NError::Parameter(node.address), VI18NError::Parameter(node.dnsHostName));
        log_.Write(*warning.GetMessage());
        std::lock_guard<std::mutex> guard(context->lock);
        ++context->failedHosts;
      }
    }
    // Callbacks the pool drops at shutdown count as run, so this ends then too.
    latch.Wait();
  }

  std::vector<VirtualMachineInformation> machines;
  std::uint64_t failed = 0;
  {
    std::lock_guard<std::mutex> guard(context->lock);
    machines = std::move(context->virtualMachines);
    failed = context->failedHosts;
  }
  if (flags & VM_HIGH_AVAILABILITY) markHighAvailability(machines);
  if (failedHosts != nullptr) *failedHosts = failed;
  return machines;
}

void ClusterEnvironment::searchHost(const HostMachineInformation& node, unsigned flags,
                                    const std::shared_ptr<VirtualMachineSearchContext>& context) {
  try {
    if (node.address.empty()) {
      trace_.Trace(
          patterns::kTraceInformation,
          "VMs from Host " + node.dnsHostName + " could not be retrived since address is empty");
      throw VI18NError(facility::kOstv, msg::kClusterNodesNotSearched,
                       cluster_environment::kSeverityError);
    }
    auto found = hostEnvironmentFactory_(node.address)->getVirtualMachines(flags, context->ids);
    std::vector<VirtualMachineInformation> machines;
    while (found->MoveNext()) machines.push_back(found->Current());
    std::lock_guard<std::mutex> guard(context->lock);
    for (auto& machine : machines) context->virtualMachines.push_back(std::move(machine));
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    std::lock_guard<std::mutex> guard(context->lock);
    ++context->failedHosts;
  }
}

patterns::EnumeratorPtr<VirtualMachineInformation> ClusterEnvironment::getVirtualMachines(
    unsigned flags, const std::vector<std::string>& ids) {
  std::uint64_t failed = 0;
  auto machines = searchVirtualMachines(flags, ids, &failed);
  if (failed > 0) {
    VI18NError warning(facility::kOstv, msg::kClusterNodesNotSearched,
                       cluster_environment::kSeverityWarning);
    log_.Write(*warning.GetMessage());
  }
  return cluster_environment::ClusterEnumeratorOver(std::move(machines));
}

std::string ClusterEnvironment::findVirtualMachine(const std::string& id) {
  std::uint64_t failed = 0;
  const auto machines = searchVirtualMachines(VM_ID | VM_NAME, {}, &failed);
  for (const VirtualMachineInformation& machine : machines) {
    if (platform::EqualsIgnoringCase(machine.id, id)) return machine.name;
  }
  if (failed > 0) {
    throw VI18NError(facility::kOstv, msg::kVirtualMachineSearchIncomplete,
                     cluster_environment::kSeverityError, VI18NError::Parameter(id));
  }
  return std::string();
}

void ClusterEnvironment::markHighAvailability(std::vector<VirtualMachineInformation>& machines) {
  ::wmi::Namespace cluster;
  try {
    cluster = connectNamespace(kClusterNamespace);
  } catch (const VI18NError& error) {
    log_.Write(*error.GetMessage());
    return;
  }
  try {
    std::unordered_map<std::string, VirtualMachineInformation*> byId;
    for (VirtualMachineInformation& machine : machines) byId.emplace(machine.id, &machine);
    auto resources =
        cluster.ExecQuery("SELECT * FROM MSCluster_Resource WHERE Type=\"Virtual Machine\"");
    while (resources->MoveNext()) {
      const std::string text =
          resources->Current().GetEmbeddedObject("PrivateProperties").GetText();
      pugi::xml_document document;
      if (!document.load_string(text.c_str())) continue;
      for (const pugi::xpath_node& selected : document.select_nodes("/INSTANCE/PROPERTY/VALUE")) {
        const pugi::xml_attribute name = selected.node().parent().attribute("NAME");
        if (!name || !platform::EqualsIgnoringCase(name.value(), "VmID")) continue;
        std::string value;
        for (const pugi::xml_node child : selected.node().children()) {
          if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            value = child.value();
            break;
          }
        }
        const auto machine = byId.find(platform::UpperAscii(value));
        if (machine != byId.end()) machine->second->configuration.HighAvailability = true;
      }
    }
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(),
                                       cluster_environment::kSeverityWarning);
  }
}

EnvironmentInformation ClusterEnvironment::getEnvironmentInformation() {
  const ::wmi::Namespace cluster = connectNamespace(kClusterNamespace);
  EnvironmentInformation information;
  auto clusters = cluster.CreateInstanceEnum("MSCluster_Cluster", 1);
  if (clusters->MoveNext()) information.hostName = clusters->Current().GetString("Name");

  NetworkInfoMap networkInfo;
  buildNetworkInfoMap(cluster, networkInfo);
  for (const auto& [name, entry] : networkInfo) {
    try {
      const EnvironmentInformation node =
          hostEnvironmentFactory_(entry.address)->getEnvironmentInformation();
      if (!node.osVersion.empty()) {
        information.platform = node.platform;
        information.osVersion = node.osVersion;
        information.isWorkstation = node.isWorkstation;
        information.is64Bit = node.is64Bit;
        information.suiteMask = node.suiteMask;
      }
      if (information.fqdn.empty() && node.fqdn.size() > node.hostName.size()) {
        information.fqdn = information.hostName + node.fqdn.substr(node.hostName.size());
      }
      break;
    } catch (...) {
      patterns::WriteJobLogText(log_, cluster_environment::kSeverityWarning,
                                "Error when retrieving environment information:");
      exceptionStrategy_.HandleException(std::current_exception(), 0);
    }
  }
  if (information.hostName.empty() || information.platform.empty() ||
      information.osVersion.empty()) {
    patterns::ThrowError(facility::kOstv, msg::kHostInformationMissing);
  }
  return information;
}

}  // namespace hyperv::wmi
