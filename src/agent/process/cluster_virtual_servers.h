#pragma once
// Cluster virtual servers served as agents of their own: each keeps its
// configuration in the folder "Orvanta_Shared" at the root of one of its own
// drives, so that it moves with the disk from node to node. Lists the virtual
// servers this node owns with their configuration state, and creates the
// configuration of a new virtual-server agent. Runs on the request's thread;
// key generation takes seconds of CPU there.
#include <cstdint>
#include <string>
#include <vector>

class agentdata__NewVirtualServer;
class agentdata__PelmarConfiguration;
class agentdata__SystemInfo;
class agentdata__VirtualServerInfo;
class pelmar_notificationProxy;
class xsd__base64Binary;

namespace vorm {

class AgentInfo;

// VirtualServerStatus codes.
inline constexpr int32_t kVirtualServersAll = 0;
inline constexpr int32_t kVirtualServerAvailable = 1;
inline constexpr int32_t kVirtualServerRegistered = 2;
inline constexpr int32_t kVirtualServerUnregistered = 3;
inline constexpr int32_t kVirtualServerUnconfigured = 4;

inline constexpr char kVirtualServerFolderName[] = "Orvanta_Shared";

// The virtual-server folder of a drive letter: "F:\Orvanta_Shared\".
std::string virtualServerFolder(const std::string& drive);

// Appends the virtual servers this node owns whose status passes the filter
// (ALL passes every one). Nothing for the agent of a virtual server or
// without the cluster plug-in. PelmarException passes; any other failure
// becomes -1.
void listAvailableVirtualServers(AgentInfo& context, int32_t filter,
                                 std::vector<agentdata__VirtualServerInfo>& servers);

// Writes the configuration of a new virtual-server agent on the drive the
// request names (a drive letter of that virtual server owned by this node;
// -6 otherwise) and answers its certificate, authentication key (copied into
// the outputs' own contexts) and system information. An existing
// "Global.wyvc" is kept; "pelmar.cfg" is written anew with new keys.
// PelmarException passes; any other failure becomes -1.
void createVirtualServerAgent(AgentInfo& context, const agentdata__NewVirtualServer& server,
                              xsd__base64Binary& certificate, xsd__base64Binary& authKey,
                              agentdata__SystemInfo& systemInfo);

// The steps of createVirtualServerAgent. The target is reset to the proxy's
// context and left without agent information.
void createVirtualServerConfiguration(AgentInfo& context, const std::string& drive,
                                      agentdata__PelmarConfiguration& target,
                                      pelmar_notificationProxy& proxy, const std::string& agentId);
// The folder (Windows form) and its "ScheduleScripts" exist afterwards; -1
// when either cannot be made.
void prepareVirtualServerFolder(const AgentInfo& virtualServer, const std::string& folder);
// Only while the virtual server has no "Global.wyvc": the node's, without
// vault slots and without the cluster plug-in's slot, and an empty
// "Schedule.cfg". -15 when the node's cannot be loaded, -817 when the new
// one cannot be written.
void initVirtualServerTaskData(AgentInfo& context, AgentInfo& virtualServer,
                               pelmar_notificationProxy& proxy);

// Whether the "pelmar.cfg" at the path names a console, its servers and an
// agent id.
bool isVirtualServerRegistered(AgentInfo& context, const std::string& path);

}  // namespace vorm
