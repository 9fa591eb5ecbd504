#pragma once
// Where the older agent keeps its files, and what the agent says about
// itself: type, version, computer record, API versions, cluster plug-in and
// the addresses its direct-console listeners bind to.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class Agent;
class VTaskData;
class agentdata__JobInfo;
class agentdata__PelmarConfiguration;
class agentdata__VaultComputer;
struct soap;
struct ClientHandle;

// The computer registration record sent to a vault.
class ComputerInfo {
 public:
  std::string m_compIdString;
  uint32_t m_customerLocationId = 0;
  std::string m_hostNameAlias;
  std::string m_hostName;
  std::string m_domain;
  std::string m_networkAddress;
  std::string m_os;
  std::string m_osVersion;
  std::string m_clientVersion;

  // Takes the vault's record of this computer; the alias and the client
  // version stay as they are.
  static void assignFromVaultComputer(ComputerInfo& record,
                                      const agentdata__VaultComputer& computer);
};

namespace vorm {

// What this folder reads of the parent agent, which sits above it: the agent
// installs the reader when it is made.
struct ParentAgentFacts {
  // 1: the agent serves a cluster virtual server.
  int kind = 0;
  std::string virtualServerName;
  // The agent's configuration in memory; null when it holds none.
  const agentdata__PelmarConfiguration* configuration = nullptr;
};
using ParentAgentReader = void (*)(const Agent& agent, ParentAgentFacts& facts);
// Thread-safe; null removes the reader.
void installParentAgentReader(ParentAgentReader reader);

// One long-lived object per older agent (shared by its request threads)
// plus short-lived ones made from a folder. Every member is thread-safe:
// the lazy facts are filled once, the API versions change under a lock.
class AgentInfo {
 public:
  static constexpr int kApiVorm = 0;
  static constexpr int kApiVorn = 1;
  static constexpr int kApiUnknown = 3;

  // The parent keeps the object; `configurationFolder` is the parent's.
  AgentInfo(Agent* parent, std::string configurationFolder);
  explicit AgentInfo(std::string configurationFolder);
  virtual ~AgentInfo();
  AgentInfo(const AgentInfo&) = delete;
  AgentInfo& operator=(const AgentInfo&) = delete;

  virtual std::string getConfigDirectory() const;
  // The folder of "Global.wyvc", asked once and kept.
  virtual std::string getAgentDirectory() const;
  virtual std::string getGlobalConfigPath() const;
  // The job's file and folder; -602 for a job name that checkJobName
  // refuses, so no caller names a file outside the configuration folder.
  virtual std::string getJobFilePath(const std::string& job) const;
  virtual std::string getJobFolder(const std::string& job) const;
  virtual std::string getScheduleConfigPath() const;
  virtual std::string getScheduleRunPath() const;
  // In the agent directory as it is now (not the kept one).
  virtual std::string getUnsentEventsPath() const;

  // Null when the file does not parse; -602 when it is missing.
  virtual std::unique_ptr<VTaskData> loadTaskData(const std::string& path) const;
  // Never null; every failure is -15.
  virtual std::unique_ptr<VTaskData> loadGlobalConfiguration() const;
  // The summaries of the jobs in the configuration folder, in the order of
  // the scan, in the given context; with a vault computer id only the jobs
  // of that vault (exact match). The global file, files that do not parse
  // and files no job may have are skipped. -609 for a failure of the scan;
  // a job file that vanishes during the scan gives -602.
  virtual int listJobs(const std::string& vaultComputerId, std::vector<agentdata__JobInfo>& jobs,
                       struct soap* soap) const;
  // 1 to 10; read once. A value out of range throws VADI 7507 once.
  virtual int getAgentType() const;
  // Built on the first call, owned here; callers may change its members.
  // The connection (may be null) gives the local address.
  virtual ComputerInfo* getComputerInfo(ClientHandle* connection) const;
  virtual std::string getVersionText() const;
  // 17 on a 64-bit machine, else 11.
  virtual int getOsKind() const;
  // Outputs may be null.
  virtual void getVersion(int16_t* major, int16_t* minor, int16_t* patch, std::string* text) const;
  // 0, or 21 when the version in force stays below the request; throws -19
  // for kApiUnknown and -20 for another kind that is not known.
  virtual int setLimit(int kind, uint32_t requested, uint32_t* accepted);
  virtual std::map<int, uint32_t> getCurrentLimits() const;
  virtual std::map<int, uint32_t> getMaximumLimits() const;
  Agent* getParent() const { return parent_; }
  // False without a parent agent or without an installed reader.
  virtual bool getParentFacts(ParentAgentFacts& facts) const;
  bool reserved() const { return false; }
  // Never throws; false after a failure. Checks one at a time.
  virtual bool isClusterPluginAvailable(bool* registered, bool* available) const;
  virtual bool isApplianceImage() const;
  virtual bool isVSphereAppliance() const;

 private:
  std::string PathInConfiguration(const std::string& name) const;

  const std::string configurationFolder_;
  Agent* const parent_;

  mutable std::once_flag agentDirectoryOnce_;
  mutable std::string agentDirectory_;
  mutable std::mutex agentTypeLock_;
  mutable int agentType_ = 0;
  mutable std::once_flag computerInfoOnce_;
  mutable std::unique_ptr<ComputerInfo> computerInfo_;
  mutable std::once_flag versionTextOnce_;
  mutable std::string versionText_;

  // Lock order: none of the locks is held while another is taken.
  mutable std::mutex pluginLock_;
  mutable std::mutex limitsLock_;
  std::map<int, uint32_t> currentLimits_;
  const std::map<int, uint32_t> maximumLimits_;
};

// The text after the last backslash or slash, cut before the last ':': a
// job name, a job id and a path ending in either give the job's name.
std::string jobNameFromPath(const std::string& text);

// The machine's IPv4 unicast addresses.
void GetInternalIpAddresses(std::set<std::string>& addresses);
// The addresses the direct-console listeners bind to: loopback and the empty
// address without the cluster plug-in; else the local addresses the
// "pelmarbindingaddresses" setting selects ("0.0.0.0" alone wins).
void GetBindingAddresses(const AgentInfo& info, std::set<std::string>& addresses);

// Set once a console accepted a management API version of 6 or more; never
// cleared while the process runs. One flag for the whole process: the
// feature options, the data sources and the job list all read it.
bool consoleApiVersion6Accepted();
void setConsoleApiVersion6Accepted();
// The version a console accepted for an API (an `ApiName` code): a
// management version of 6 or more sets the flag.
void noteConsoleApiVersion(int kind, uint32_t version);

// Tests: the flag as given while the scope lives, then as it was.
class ScopedConsoleApiVersion6 {
 public:
  explicit ScopedConsoleApiVersion6(bool accepted);
  ~ScopedConsoleApiVersion6();
  ScopedConsoleApiVersion6(const ScopedConsoleApiVersion6&) = delete;
  ScopedConsoleApiVersion6& operator=(const ScopedConsoleApiVersion6&) = delete;

 private:
  bool previous_;
};
bool osVersionCodeAbove4();
bool osVersionCodeAbove8();

}  // namespace vorm
