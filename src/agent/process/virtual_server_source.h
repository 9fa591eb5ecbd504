#pragma once
// The cluster's virtual servers as this node sees them: the one question the
// virtual-server functions ask of the cluster. The shipped source asks the
// cluster itself; a computer that is no cluster node has none.
#include <memory>
#include <string>
#include <vector>

namespace vorm {

// One cluster virtual server.
struct VirtualServer {
  std::string name;
  std::string ipAddress;
  // The node that owns the virtual server's group now.
  std::string ownerNodeName;
  // The drive letters of its disks, each without colon, in cluster order.
  std::vector<std::string> drives;
};

class VirtualServerSource {
 public:
  virtual ~VirtualServerSource() = default;
  // Replaces `servers` by the virtual servers of the cluster this computer
  // belongs to: all of them for an empty filter, else only the one whose
  // name equals the filter without regard to case. May throw what the
  // cluster access raises. Called from any request thread.
  virtual void getVsInfo(const std::string& filter, std::vector<VirtualServer>& servers) const = 0;
};

// The cluster's own answer: empty outside a cluster.
class ClusterVirtualServers : public VirtualServerSource {
 public:
  void getVsInfo(const std::string& filter, std::vector<VirtualServer>& servers) const override;
};

// Installs the process-wide source; null puts the cluster's back.
// Thread-safe; a caller keeps the source it took until it is done.
void installVirtualServerSource(std::shared_ptr<const VirtualServerSource> source);
std::shared_ptr<const VirtualServerSource> virtualServerSource();

// The installed source's answer.
void getVsInfo(const std::string& filter, std::vector<VirtualServer>& servers);

}  // namespace vorm
