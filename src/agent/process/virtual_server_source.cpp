#include "agent/process/virtual_server_source.h"

#include <mutex>
#include <utility>

namespace vorm {

namespace {

std::mutex g_sourceLock;
std::shared_ptr<const VirtualServerSource> g_source;

}  // namespace

void NoVirtualServers::getVsInfo(const std::string&, std::vector<VirtualServer>& servers) const {
  servers.clear();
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
  static const auto standIn = std::make_shared<const NoVirtualServers>();
  return standIn;
}

void getVsInfo(const std::string& filter, std::vector<VirtualServer>& servers) {
  virtualServerSource()->getVsInfo(filter, servers);
}

}  // namespace vorm
