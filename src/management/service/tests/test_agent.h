#pragma once

// A recording agent for the handler tests: a real call log in the test's
// folder (every kind, level "info"), caches that note when they are cleared,
// and a switch that makes the browser cache throw.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/process/mail_server_test.h"
#include "agent/process/process_manager.h"
#include "management/schema/management_service.h"
#include "management/service/agent_log.h"
#include "management/service/cache_manager.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "management/service/unavailable_browsing.h"
#include "soapH.h"

namespace vorm::service_testing {

// Notes each clear in a shared list, in order.
template <class T>
class NotingCache : public CacheManager<T> {
 public:
  NotingCache(std::string name, std::vector<std::string>& cleared, std::mutex& mutex)
      : name_(std::move(name)), cleared_(cleared), mutex_(mutex) {}
  void clear() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cleared_.push_back(name_);
    }
    CacheManager<T>::clear();
  }

 private:
  std::string name_;
  std::vector<std::string>& cleared_;
  std::mutex& mutex_;
};

// A browser whose pages are a buffer of its own, so a use after free shows.
struct TestBrowser {
  std::string source;
  std::vector<std::string> pages = std::vector<std::string>(64, std::string(256, 'p'));
  size_t Browse() const {
    size_t bytes = 0;
    for (const std::string& page : pages) bytes += page.size();
    return bytes;
  }
};

class TestBrowsing : public UnavailableBrowsing {
 public:
  // When set, BrowserCache() calls it first (it throws what the test wants).
  std::function<void()> browserCacheFailure;

  AgentCache& BrowserCache() override {
    if (browserCacheFailure) browserCacheFailure();
    return browsers;
  }
  AgentCache& CatalogueCache() override { return catalogues; }
  AgentCache& LogCache() override { return logs; }
  AgentCache& FeatureOptionCache() override { return features; }

  std::vector<std::string> Cleared() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cleared_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> cleared_;

 public:
  NotingCache<TestBrowser> browsers{"browsers", cleared_, mutex_};
  NotingCache<int> catalogues{"catalogues", cleared_, mutex_};
  NotingCache<int> logs{"logs", cleared_, mutex_};
  NotingCache<int> features{"feature options", cleared_, mutex_};
};

class TestAgent : public ManagementAgent {
 public:
  explicit TestAgent(const std::string& folder, BrowsingServices* browsing = nullptr)
      : log_("VirorO-Radizuredez", folder), browsing_(browsing ? browsing : &ownBrowsing_) {
    log_.SetAllowedKinds(3);
    log_.SetAllowedLevel(3);
  }

  std::optional<CallerFields> caller;

  AgentLog& CallLog() override { return log_; }
  AgentInfo& Info() override { throw std::logic_error("no agent information here"); }
  BrowsingServices& Browsing() override { return *browsing_; }
  vorn::NotifyQueue& Notifications() override { throw std::logic_error("no queue here"); }
  agentdata__PelmarConfiguration& ConnectionConfiguration() override { return configuration_; }
  std::string JobFolder(const std::string& jobId) override { return jobId; }
  bool IsCluster() override { return false; }
  std::optional<CallerFields> Caller() override { return caller; }

  // mail server test
  MailServerTrust mailTrust;
  MailServerTrust MailTrust() override { return mailTrust; }

  TestBrowsing& OwnBrowsing() { return ownBrowsing_; }

  // restore start and upgrade
  bool upgradeAccepted = false;
  int upgradeRequests = 0;
  bool AdhocUpgradeRequestNotification() override {
    ++upgradeRequests;
    return upgradeAccepted;
  }

  // processes (job operations)
  // The information the process manager starts engines with: set it before
  // the first Processes(), which fails without it.
  AgentInfo* processInfo = nullptr;
  ProcessManager& Processes() override {
    std::lock_guard<std::mutex> lock(processesMutex_);
    if (!processes_) {
      if (processInfo == nullptr) throw std::logic_error("no process manager here");
      processes_ = std::make_unique<ProcessManager>(processInfo);
    }
    return *processes_;
  }

 private:
  std::mutex processesMutex_;
  std::unique_ptr<ProcessManager> processes_;

 public:
 private:
  AgentLog log_;
  TestBrowsing ownBrowsing_;
  BrowsingServices* browsing_;
  agentdata__PelmarConfiguration configuration_;
};

// The real base handlers, bound to an agent.
class AgentService : public pelmar_managementService {
 public:
  explicit AgentService(ManagementAgent& agent) {
    SetupManagementContext(this);
    AttachAgent(this, &agent);
  }
};

}  // namespace vorm::service_testing
