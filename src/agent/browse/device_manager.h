#pragma once

// The devices a backup or restore can use, of the requested kinds: the
// machine's drives, its tape devices and, on the agent of a cluster virtual
// server, that server's shared drives.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/browse/user_impersonation.h"

struct soap;
class agentdata__Credentials;
class agentdata__DeviceInfo;

namespace vorm {

class AgentInfo;

namespace browse {

class DeviceManager {
 public:
  // `info` names the agent whose kind decides between drives and shared
  // drives; `soap` owns the produced entries. One request, one thread.
  DeviceManager(struct soap* soap, const AgentInfo& info);

  // Keeps a copy for the following list calls.
  void Credentials(const agentdata__Credentials& credentials);

  // Appends the devices of each kind in order: 0, 350 (a virtual server has
  // no remote drives) or -351 for a kind outside 0..6, which ends the list.
  // Raises -353 for remote drives without system-account credentials and -1
  // for a virtual server without shared drives.
  int list(std::vector<int32_t> kinds, std::vector<agentdata__DeviceInfo>& out);

  // The drives ("X:\") of the named virtual server, in cluster order; 0.
  static int loadVSDisks(const std::string& name, std::vector<std::string>& out);

 private:
  void listTapes(std::vector<agentdata__DeviceInfo>& out);
  int listDisks(int32_t kind, std::vector<agentdata__DeviceInfo>& out);
  void append(std::vector<agentdata__DeviceInfo>& out, const std::string& name,
              const std::string& description, int32_t kind);

  struct soap* soap_;
  const AgentInfo& info_;
  std::optional<UserImpersonation::Credentials> credentials_;
};

}  // namespace browse
}  // namespace vorm
