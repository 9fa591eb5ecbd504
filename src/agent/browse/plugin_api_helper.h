#pragma once
// The console's two questions about a plug-in data source: are these
// credentials valid (VerifyDataSourceCredentials), and which live objects
// does it offer (getDataSourceLiveObjects). A helper lives for one
// management call; it shares nothing with other helpers, so calls on
// different connections may run at the same time.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "soapH.h"

class CfgServiceAgentImpl;
class LogServiceImpl;

namespace Plugins {
class IBrowse;
struct CredentialsInfo;
struct LiveObjectInfo;
}  // namespace Plugins

namespace vorm {

class AgentInfo;
class CustomInfoConverter;

// Owns a plug-in's browse object: on release it closes the object and hands
// it back to the plug-in host under the name it was created by. Failures
// while giving it back are swallowed (nothing more can be done then).
struct PluginBrowseDeallocator {
  std::string pluginName;
  void operator()(Plugins::IBrowse* browse) const noexcept;
};
using PluginBrowseOwner = std::unique_ptr<Plugins::IBrowse, PluginBrowseDeallocator>;

// A new browse object of the named plug-in, or an empty owner when the host
// gives none. The host's failures pass out as it raises them.
PluginBrowseOwner newPluginBrowse(const std::string& pluginName);

// Copies the agent's global configuration into the service through a buffer
// of the configuration's own length. The service's load result (below 1 a
// failure); 0 when no buffer could be had. Raises what loading the global
// configuration raises.
int copyGlobalConfiguration(const AgentInfo& agentInfo, CfgServiceAgentImpl& service);

// Hands the live objects back to the plug-in when the last reference goes;
// keeps the browse object alive until then.
struct LiveObjectReleaser {
  std::shared_ptr<Plugins::IBrowse> browse;
  void operator()(std::vector<Plugins::LiveObjectInfo*>* objects) const noexcept;
};

class PluginAPIHelper {
 public:
  // Never empty. `agentInfo` is not owned and must outlive the helper.
  static std::shared_ptr<PluginAPIHelper> Create(int32_t dataSourceType, AgentInfo* agentInfo);

  virtual ~PluginAPIHelper() = default;
  PluginAPIHelper(const PluginAPIHelper&) = delete;
  PluginAPIHelper& operator=(const PluginAPIHelper&) = delete;

  // Both write every outcome into the response's result status and never
  // raise.
  virtual void VerifyCredentials(const agentdata__Credentials& credentials,
                                 const agentdata__NamedList& options,
                                 vorm__VerifyDataSourceCredentialsResponse& response);
  virtual void GetLiveObjects(const std::string& queryType,
                              const std::vector<agentdata__Pair>& options,
                              const agentdata__Credentials* credentials,
                              vorm__getDataSourceLiveObjectsResponse& response);

  int32_t dataSourceType() const { return m_dataSourceType; }
  int32_t pluginCode() const { return m_pluginCode; }
  const std::string& pluginName() const { return m_pluginName; }

  // The plug-in's credentials record (none without credentials) and the
  // load result: 0, or 11/12 from the job lookup of volume images.
  std::pair<std::shared_ptr<Plugins::CredentialsInfo>, int32_t> makeCredentialsInfo(
      const agentdata__Credentials* credentials) const;
  // Fills user name, domain and password of the copy from the job its
  // extension data names: 0, 11 (no "JobId" pair) or 12 (no loadable job).
  int32_t LoadCredentialsIfExistUsingCustomInfo(agentdata__Credentials& copy) const;
  // Empty on any failure.
  std::shared_ptr<CfgServiceAgentImpl> CreateCfgService() const;

 protected:
  PluginAPIHelper(int32_t dataSourceType, AgentInfo* agentInfo);

  virtual std::shared_ptr<Plugins::IBrowse> createBrowse() const;
  virtual void prepareConfigService(const std::shared_ptr<CfgServiceAgentImpl>& service) const;
  std::shared_ptr<LogServiceImpl> makeLogService() const;
  std::unique_ptr<CustomInfoConverter> makeCustomInfoConverter(
      const std::vector<agentdata__CustomObject>& objects) const;

 private:
  // What one operation hands the plug-in; the browse object may be empty.
  struct Session {
    std::shared_ptr<LogServiceImpl> log;
    std::shared_ptr<CfgServiceAgentImpl> configuration;
    std::shared_ptr<Plugins::IBrowse> browse;
  };
  Session openSession() const;
  void Initialize() {}

  AgentInfo* m_agentInfo;
  std::weak_ptr<PluginAPIHelper> m_self;
  int32_t m_dataSourceType;
  int32_t m_pluginCode;
  std::string m_pluginName;
};

// The status and trace text of a credential check's result.
struct PluginResultStatus {
  int32_t status;
  const char* text;
};
PluginResultStatus verifyCredentialsStatus(int32_t result);
PluginResultStatus liveObjectsStatus(int32_t result);

// The pairs of a pair list's XML text (an extension object's), read through
// a context of its own; what a malformed text gives up to the fault.
std::vector<agentdata__Pair> readPairListText(const std::string& xml);

// The value as a trace may show it: "***" when the name holds "pass" in any
// case.
std::string traceableOptionValue(const std::string& name, const std::string& value);

}  // namespace vorm
