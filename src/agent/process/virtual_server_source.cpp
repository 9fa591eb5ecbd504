#include "agent/process/virtual_server_source.h"

#include <mutex>
#include <utility>

#include "system/helpers/cluster_info.h"

namespace vorm {

namespace {

std::mutex g_sourceLock;
std::shared_ptr<const VirtualServerSource> g_source;

}  // namespace

void ClusterVirtualServers::getVsInfo(const std::string& filter,
                                      std::vector<VirtualServer>& servers) const {
  std::vector<VS_INFO> found;
  ::getVsInfo(filter, found);
  servers.clear();
  for (const VS_INFO& info : found) {
    VirtualServer server;
    server.name = info.vsName;
    server.ipAddress = info.ipAddress;
    if (info.ownerNodeName) server.ownerNodeName = *info.ownerNodeName;
    for (const PARTITION_INFO& partition : info.partitions) {
      // The older property format gives "E:".
      std::string drive = partition.driveLetter.substr(0, partition.driveLetter.find(':'));
      if (!drive.empty()) server.drives.push_back(std::move(drive));
    }
    servers.push_back(std::move(server));
  }
}

void installVirtualServerSource(std::shared_ptr<const VirtualServerSource> source) {
  std::lock_guard<std::mutex> lock(g_sourceLock);
  g_source = std::move(source);
}

std::shared_ptr<const VirtualServerSource> virtualServerSource() {
  {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    if (g_source) return g_source;
  }
  static const auto cluster = std::make_shared<const ClusterVirtualServers>();
  return cluster;
}

void getVsInfo(const std::string& filter, std::vector<VirtualServer>& servers) {
  virtualServerSource()->getVsInfo(filter, servers);
}

}  // namespace vorm
