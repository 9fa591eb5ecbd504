#pragma once

// How a base handler reaches the agent. The service object is bound to one
// ManagementAgent (its wrapper implements it), so a handler finds the agent
// through the service it runs on. Light header: the components are only
// declared here.

#include <optional>
#include <string>

#include "management/service/caller_fields.h"

struct soap;
class agentdata__PelmarConfiguration;

namespace vorm {

class AgentInfo;
class AgentLog;
class DataSourceManager;
class DeviceManager;
class ExchangeHelper;
class FeatureManager;
class LogManager;
class NotificationQueue;
class ProcessManager;
class Safeset;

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
  virtual NotificationQueue& Notifications() = 0;
  virtual agentdata__PelmarConfiguration& ConnectionConfiguration() = 0;
  virtual std::string JobFolder(const std::string& jobId) = 0;
  virtual bool IsCluster() = 0;
  // None for a request that carries no caller fields.
  virtual std::optional<CallerFields> Caller() = 0;

  // processes (job operations)
  // The agent's one process manager, shared by every serving thread; it
  // starts engine runs and follows them through the shared process index.
  virtual ProcessManager& Processes() = 0;
};

// Binds a service object (the context its handlers run on) to its agent;
// null unbinds. The binding uses the context's user pointer, which nothing
// else of the management service touches. The agent outlives the binding.
void AttachAgent(struct soap* service, ManagementAgent* agent);
ManagementAgent* AgentOf(const struct soap* service);

}  // namespace vorm
