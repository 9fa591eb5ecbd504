#pragma once

// How a base handler reaches the agent. The service object is bound to one
// ManagementAgent (its wrapper implements it), so a handler finds the agent
// through the service it runs on. Light header: the components are only
// declared here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "management/service/caller_fields.h"

struct soap;
class agentdata__Credentials;
class agentdata__NamedList;
class agentdata__ObjectBrowseInfo;
class agentdata__Pair;
class agentdata__PelmarConfiguration;
class vorm__BrowseLiveObjectsResponse;
class vorm__getDataSourceLiveObjectsResponse;
class vorm__LiveFeaturesRequest;
class vorm__LiveFeaturesResponse;
class vorm__VerifyDataSourceCredentialsResponse;

namespace vorn {
class NotifyQueue;
}  // namespace vorn

namespace vorm {

class AgentInfo;
class AgentLog;
class DataSourceManager;
class DeviceManager;
class ExchangeHelper;
class FeatureManager;
class LogManager;
class ProcessManager;
class Safeset;
struct MailServerTrust;

// One of the agent's caches that outlive a request. clear() drops the
// cache's own references only: an object a request still holds lives until
// that request lets it go. Thread-safe.
class AgentCache {
 public:
  virtual ~AgentCache() = default;
  virtual void clear() = 0;
};

// Browsing, safesets and plug-in helpers: the components the handlers share
// with the browsers. Every member may raise vorm::PelmarException.
class BrowsingServices {
 public:
  virtual ~BrowsingServices() = default;
  virtual LogManager& Logs() = 0;
  virtual FeatureManager& Features() = 0;
  virtual DeviceManager& Devices() = 0;
  virtual ExchangeHelper& Exchange() = 0;
  virtual DataSourceManager& DataSources() = 0;
  virtual Safeset& Safesets() = 0;
  // The four caches flushCache empties, in its order.
  virtual AgentCache& BrowserCache() = 0;
  virtual AgentCache& CatalogueCache() = 0;
  virtual AgentCache& LogCache() = 0;
  virtual AgentCache& FeatureOptionCache() = 0;

  // live browsing and MAPI tests (data-source and verification handlers)
  // A data source's plug-in API helper: each call fills the response, its
  // status included.
  class PluginApi {
   public:
    virtual ~PluginApi() = default;
    virtual void VerifyCredentials(const agentdata__Credentials& credentials,
                                   const agentdata__NamedList& options,
                                   vorm__VerifyDataSourceCredentialsResponse& response) = 0;
    virtual void GetLiveObjects(const std::string& queryType,
                                const std::vector<agentdata__Pair>& options,
                                const agentdata__Credentials* credentials,
                                vorm__getDataSourceLiveObjectsResponse& response) = 0;
  };
  // A browser the data-source manager hands out for one live browse; the
  // pointer's deleter knows whether the manager's cache keeps it.
  class LiveBrowser {
   public:
    virtual ~LiveBrowser() = default;
    // Browses the live objects into the response's rootId and entries.
    virtual int32_t BrowseLive(vorm__BrowseLiveObjectsResponse& response) = 0;
  };
  virtual std::shared_ptr<PluginApi> CreatePluginApi(int32_t dataSource, AgentInfo& info) = 0;
  // Null when the manager gives no browser.
  virtual std::shared_ptr<LiveBrowser> CreateLiveBrowser(const agentdata__ObjectBrowseInfo& browser,
                                                         const std::string& dataSourceName) = 0;
  // The feature manager's answers (a status each).
  virtual int32_t GetLiveFeatures(const vorm__LiveFeaturesRequest& request,
                                  vorm__LiveFeaturesResponse& response) = 0;
  virtual int32_t GetLiveOptions(int32_t optionName, std::vector<std::string>& items) = 0;
  // The process-wide Exchange helper's MAPI checks (a status each).
  virtual int32_t TestMapiPermissions(AgentInfo& info, const agentdata__Credentials& credentials,
                                      std::vector<agentdata__Pair>& permissions) = 0;
  virtual int32_t StartMapiVerification(AgentInfo& info, int32_t verifyType,
                                        const agentdata__Credentials& credentials,
                                        int32_t& processId) = 0;
};

// The agent as one service object sees it. Members other than Caller() are
// the agent's and shared by every serving thread; Caller() is the request
// currently served on this service object.
class ManagementAgent {
 public:
  virtual ~ManagementAgent() = default;
  virtual AgentLog& CallLog() = 0;
  virtual AgentInfo& Info() = 0;
  virtual BrowsingServices& Browsing() = 0;
  virtual vorn::NotifyQueue& Notifications() = 0;
  virtual agentdata__PelmarConfiguration& ConnectionConfiguration() = 0;
  virtual std::string JobFolder(const std::string& jobId) = 0;
  virtual bool IsCluster() = 0;
  // None for a request that carries no caller fields.
  virtual std::optional<CallerFields> Caller() = 0;

  // restore start and upgrade
  // Flags an immediate automatic upgrade attempt; false when this system
  // offers no automatic upgrade (the agent logs why).
  virtual bool AdhocUpgradeRequestNotification() = 0;

  // processes (job operations)
  // The agent's one process manager, shared by every serving thread; it
  // starts engine runs and follows them through the shared process index.
  virtual ProcessManager& Processes() = 0;
  // mail server test
  // How the mail server's certificate is checked ("Notification" settings).
  virtual MailServerTrust MailTrust() = 0;
};

// Binds a service object (the context its handlers run on) to its agent;
// null unbinds. The binding uses the context's user pointer, which nothing
// else of the management service touches. The agent outlives the binding.
void AttachAgent(struct soap* service, ManagementAgent* agent);
ManagementAgent* AgentOf(const struct soap* service);

}  // namespace vorm
