#include "agent/process/cluster_virtual_servers.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/process/virtual_server_source.h"
#include "csl/v_error.h"
#include "disk/device_client.h"
#include "formats/task_data.h"
#include "management/schema/base_support.h"
#include "management/schema/linked_copies.h"
#include "management/schema/notification_context.h"
#include "ovccl/path_utils.h"
#include "plugins/host/plugin_codes.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"
#include "system/helpers/system_utilities.h"

namespace vorm {

namespace {

constexpr char kNodeGlobalFile[] = "Global.wyvc";
constexpr char kNodePelmarFile[] = "pelmar.cfg";
constexpr char kScheduleScripts[] = "ScheduleScripts";
constexpr int kVirtualServerAgentKind = 1;
constexpr int kVirtualServerType = 4;  // AgentType VIRTUAL_SERVER
constexpr int kClusterPluginCode = 7;
constexpr int kPluginSlots = 10;
constexpr int kPluginCodeKey = 13110;  // "Plugin%.Code"
constexpr int kPluginKeysFirst = 13100;
constexpr int kPluginKeysLast = 14110;
constexpr int kVaultKeysFirst = 10000;
constexpr int kVaultKeysLast = 10350;
constexpr int kScheduleJobType = 23;

bool EqualNoCase(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A cluster node's name is its computer name.
std::string ThisNodeName() {
  std::string name;
  if (getComputerName(name, ComputerNameNetBIOS, false) != 0) name.clear();
  return name;
}

bool ServesVirtualServer(const AgentInfo& context) {
  ParentAgentFacts parent;
  return context.getParentFacts(parent) && parent.kind == kVirtualServerAgentKind;
}

std::string FileInFolder(const std::string& folder, const char* name) {
  return ovccl::joinPath(folder, name, "\\");
}

// The virtual server this node owns under the name, with the drive among its
// drives; -6 for anything else.
void CheckNewServerDrive(const agentdata__NewVirtualServer& server) {
  const std::string& drive = server.location;
  const bool letter = drive.size() == 1 && std::isalpha(static_cast<unsigned char>(drive[0]));
  if (letter && !server.systemName.empty()) {
    std::vector<VirtualServer> found;
    getVsInfo(server.systemName, found);
    const std::string node = ThisNodeName();
    for (const VirtualServer& candidate : found) {
      if (!EqualNoCase(candidate.name, server.systemName) ||
          !EqualNoCase(candidate.ownerNodeName, node))
        continue;
      for (const std::string& own : candidate.drives)
        if (EqualNoCase(own, drive)) return;
    }
  }
  throw PelmarException(-6, "location");
}

template <class Body>
auto PassingPelmarExceptions(Body body) {
  try {
    return body();
  } catch (const PelmarException&) {
    throw;
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
  throw PelmarException(-1);
}

}  // namespace

std::string virtualServerFolder(const std::string& drive) {
  return ovccl::normalizePath(drive + ":\\" + kVirtualServerFolderName + "\\", "\\");
}

void listAvailableVirtualServers(AgentInfo& context, int32_t filter,
                                 std::vector<agentdata__VirtualServerInfo>& servers) {
  PassingPelmarExceptions([&] {
    if (ServesVirtualServer(context)) return;
    bool registered = false;
    bool available = false;
    if (!context.isClusterPluginAvailable(&registered, &available) || !registered || !available)
      return;
    std::vector<VirtualServer> cluster;
    getVsInfo(std::string(), cluster);
    const std::string node = ThisNodeName();
    for (const VirtualServer& server : cluster) {
      if (!EqualNoCase(server.ownerNodeName, node)) continue;
      agentdata__VirtualServerInfo entry;
      entry.statusCode = kVirtualServerUnconfigured;
      entry.systemName = server.name;
      entry.ipAddress = server.ipAddress;
      for (const std::string& drive : server.drives) {
        const std::string folder = virtualServerFolder(drive);
        if (!disk::probeDiskDevice(FileInFolder(folder, kNodeGlobalFile))) {
          entry.locationChoices.push_back(drive);
          continue;
        }
        entry.statusCode = kVirtualServerUnregistered;
        entry.location = drive;
        const std::string pelmar = FileInFolder(folder, kNodePelmarFile);
        if (disk::probeDiskDevice(pelmar) && isVirtualServerRegistered(context, pelmar))
          entry.statusCode = kVirtualServerRegistered;
        entry.locationChoices.clear();
        break;
      }
      if (filter == kVirtualServersAll || filter == entry.statusCode) servers.push_back(entry);
    }
  });
}

bool isVirtualServerRegistered(AgentInfo& context, const std::string& path) {
  const std::string file = hostPathOf(path);
  if (file.empty()) return false;
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__PelmarConfiguration configuration(&proxy, &context);
  try {
    // With the identity: the agent id is part of it.
    configuration.loadAll(file);
  } catch (const PelmarException&) {
    // A file that cannot be read registers nothing.
    return false;
  }
  return configuration.useZADConsole && !configuration.servers.empty() &&
         !configuration.agentId.empty();
}

void createVirtualServerAgent(AgentInfo& context, const agentdata__NewVirtualServer& server,
                              xsd__base64Binary& certificate, xsd__base64Binary& authKey,
                              agentdata__SystemInfo& systemInfo) {
  PassingPelmarExceptions([&] {
    CheckNewServerDrive(server);
    // The configuration's bytes live in the proxy's context: it goes last.
    pelmar_notificationProxy proxy;
    vorn::SetupNotificationContext(&proxy);
    agentdata__PelmarConfiguration configuration;
    createVirtualServerConfiguration(context, server.location, configuration, proxy,
                                     server.agentId);
    copyBase64Binary(&certificate, &configuration.agentCertificate);
    copyBase64Binary(&authKey, &configuration.authKey);
    systemInfo.init(&context);
    systemInfo.typeCode = kVirtualServerType;
    systemInfo.systemName = server.systemName;
    systemInfo.ipAddress = server.ipAddress;
  });
}

void createVirtualServerConfiguration(AgentInfo& context, const std::string& drive,
                                      agentdata__PelmarConfiguration& target,
                                      pelmar_notificationProxy& proxy, const std::string& agentId) {
  const std::string folder = virtualServerFolder(drive);
  const std::string hostFolder = hostPathOf(folder);
  if (hostFolder.empty()) throw PelmarException(-6, "location");
  AgentInfo virtualServer(hostFolder);
  prepareVirtualServerFolder(virtualServer, folder);

  agentdata__PelmarConfiguration node(&proxy, &context);
  std::string signature;
  try {
    node.load(signature, false, std::string());
  } catch (const PelmarException&) {
    // Without a readable node configuration the new one starts from defaults.
  }

  target = agentdata__PelmarConfiguration(&proxy, &virtualServer);
  target.useZADConsole = node.useZADConsole;
  target.servers = CopiesLinkedTo(&proxy, node.servers);
  target.useDirectConsole = node.useDirectConsole;
  target.directConsole.port = node.directConsole.port;
  target.directConsole.listenerModeCode = node.directConsole.listenerModeCode;
  target.directConsole.notifyEndpoint = node.directConsole.notifyEndpoint;
  target.directConsole.notifyModeCode = node.directConsole.notifyModeCode;
  target.directConsoles = CopiesLinkedTo(&proxy, node.directConsoles);
  target.logInfoCode = node.logInfoCode;
  target.logLevelCode = node.logLevelCode;
  target.agentId = agentId;

  target.generatePrivateKey();
  target.generateAgentCertificate();
  target.generateAuthKey();
  signature.clear();
  target.save(signature, true, std::string());
  initVirtualServerTaskData(context, virtualServer, proxy);
  // The virtual server's information ends here.
  target.agentInfo = nullptr;
}

void prepareVirtualServerFolder(const AgentInfo&, const std::string& folder) {
  if (!ensureDirectory(folder) || !ensureDirectory(ovccl::joinPath(folder, kScheduleScripts, "\\")))
    throw PelmarException(-1);
}

void initVirtualServerTaskData(AgentInfo& context, AgentInfo& virtualServer,
                               pelmar_notificationProxy& proxy) {
  const std::string path = virtualServer.getGlobalConfigPath();
  if (ovccl::fileExists(path)) return;
  const std::unique_ptr<VTaskData> data = context.loadGlobalConfiguration();
  data->DeleteKeyRange(kVaultKeysFirst, kVaultKeysLast, 0, 9);
  for (int slot = 0; slot < kPluginSlots; ++slot) {
    std::string code;
    if (data->GetValue(kPluginCodeKey + slot, code) <= 0 || code.empty()) continue;
    if (string2code(code) != kClusterPluginCode) continue;
    data->DeleteKeyRange(kPluginKeysFirst, kPluginKeysLast, slot, slot);
    break;
  }
  if (data->SaveToFile(path) <= 0) throw PelmarException(-817);
  agentdata__ScheduleEntryList schedule;
  schedule.soap_default(&proxy);
  schedule.setAgentInfo(&virtualServer);
  schedule.save(std::string(), kScheduleJobType);
}

}  // namespace vorm
