#pragma once
// The Hyper-V environment of a failover cluster, discovered through the
// cluster's "root\MSCluster" namespace. What lives on the nodes (machines,
// local volumes, operating systems) comes from a stand-alone environment per
// node address. Takes no lock of its own: calls share only the collaborators.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "hyperv/environment_interface.h"
#include "hyperv/wmi/connections.h"
#include "hyperv/wmi/namespace.h"

namespace patterns {
class ExceptionStrategyInterface;
class LifetimeManagerInterface;
class SocketsInterface;
class ThreadpoolInterface;
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace hyperv::wmi {

inline constexpr const char* kClusterNamespace = "root\\MSCluster";

// Creates the stand-alone environment of one node address, with the
// cluster's credentials and namespace factory.
using HostEnvironmentFactory =
    std::function<std::shared_ptr<EnvironmentInterface>(const std::string& address)>;

// The node environments of a cluster: stand-alone environments over each node
// address with the cluster's services and namespace factory, so with the
// cluster's credentials and connection cache.
HostEnvironmentFactory MakeHostEnvironmentFactory(
    patterns::ExceptionStrategyInterface& exceptionStrategy, patterns::TraceWriterInterface& trace,
    patterns::XLogWriterInterface& xlog, ::wmi::NamespaceFactory namespaceFactory,
    ::wmi::Sleeper sleep);

class ClusterEnvironment : public EnvironmentInterface {
 public:
  struct NodeNetworkInfo {
    std::string address;
    std::vector<std::string> ipV4Addresses;
    std::vector<std::string> ipV6Addresses;
  };
  // By lower-case node name.
  using NetworkInfoMap = std::unordered_map<std::string, NodeNetworkInfo>;

  // State shared by the node searches of one machine search.
  struct VirtualMachineSearchContext {
    std::mutex lock;
    std::vector<VirtualMachineInformation> virtualMachines;
    std::vector<std::string> ids;  // sorted byte-wise
    std::uint64_t failedHosts = 0;
  };

  // The services are not owned and outlive the environment. `sockets`
  // answers the reverse look-ups that choose the cluster network.
  ClusterEnvironment(patterns::ThreadpoolInterface& threadpool,
                     patterns::LifetimeManagerInterface& lifetime,
                     patterns::ExceptionStrategyInterface& exceptionStrategy,
                     patterns::TraceWriterInterface& trace, patterns::XLogWriterInterface& log,
                     ::wmi::NamespaceFactory namespaceFactory,
                     HostEnvironmentFactory hostEnvironmentFactory, std::string clusterAddress,
                     patterns::SocketsInterface& sockets);

  patterns::EnumeratorPtr<HostMachineInformation> getHosts(unsigned flags) override;
  // Throws OSTV 9684 when nothing matched and some node could not be searched.
  std::string findVirtualMachine(const std::string& id) override;
  patterns::EnumeratorPtr<VirtualMachineInformation> getVirtualMachines(
      unsigned flags, const std::vector<std::string>& ids) override;
  EnvironmentInformation getEnvironmentInformation() override;
  std::int32_t getEnvironmentType() override;
  // Cluster shared volumes first, then each node's local volumes.
  patterns::EnumeratorPtr<StorageVolume> getStorageVolumes(unsigned flags) override;
  virtual ~ClusterEnvironment();

  // True when "root\MSCluster" answers at the address and knows the class
  // MSCluster_ResourceGroup; the factory's errors reach the caller.
  static bool isFailoverCluster(const ::wmi::NamespaceFactory& namespaceFactory,
                                const std::string& address);

  // Throws HYPV 9615 (path, cluster address, "No such namespace").
  ::wmi::Namespace connectNamespace(const std::string& path);
  // An empty namespace (and a warning trace line) when the factory throws a
  // Windows API error.
  ::wmi::Namespace tryConnectNamespace(const std::string& path, const std::string& address);
  bool isReverseResolvable(const std::string& address);
  void buildNetworkInfoMap(const ::wmi::Namespace& cluster, NetworkInfoMap& map);
  void collectHosts(const ::wmi::Namespace& cluster, unsigned flags,
                    std::vector<HostMachineInformation>& hosts);
  void collectClusterSharedVolumes(std::vector<StorageVolume>& volumes);
  std::vector<VirtualMachineInformation> searchVirtualMachines(unsigned flags,
                                                               const std::vector<std::string>& ids,
                                                               std::uint64_t* failedHosts);
  // Runs on a pool thread; nothing leaves it.
  void searchHost(const HostMachineInformation& node, unsigned flags,
                  const std::shared_ptr<VirtualMachineSearchContext>& context);
  void markHighAvailability(std::vector<VirtualMachineInformation>& machines);

 private:
  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  patterns::TraceWriterInterface& trace_;
  patterns::XLogWriterInterface& log_;
  ::wmi::NamespaceFactory namespaceFactory_;
  HostEnvironmentFactory hostEnvironmentFactory_;
  std::string clusterAddress_;
  patterns::SocketsInterface& sockets_;
};

}  // namespace hyperv::wmi
