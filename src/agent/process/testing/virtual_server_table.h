#pragma once
// A cluster for tests: a fixed table of virtual servers (name, address,
// owner, drives), installed as the process-wide source for a scope.
#include <strings.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/process/virtual_server_source.h"

namespace vorm::process_testing {

class VirtualServerTable : public VirtualServerSource {
 public:
  explicit VirtualServerTable(std::vector<VirtualServer> servers) : servers_(std::move(servers)) {}
  void getVsInfo(const std::string& filter, std::vector<VirtualServer>& servers) const override {
    servers.clear();
    for (const VirtualServer& server : servers_)
      if (filter.empty() || ::strcasecmp(filter.c_str(), server.name.c_str()) == 0)
        servers.push_back(server);
  }

 private:
  std::vector<VirtualServer> servers_;
};

// Installs a table for the scope and puts the cluster's source back afterwards.
class ScopedVirtualServers {
 public:
  explicit ScopedVirtualServers(std::vector<VirtualServer> servers) {
    installVirtualServerSource(std::make_shared<VirtualServerTable>(std::move(servers)));
  }
  ~ScopedVirtualServers() { installVirtualServerSource(nullptr); }
  ScopedVirtualServers(const ScopedVirtualServers&) = delete;
  ScopedVirtualServers& operator=(const ScopedVirtualServers&) = delete;
};

}  // namespace vorm::process_testing
