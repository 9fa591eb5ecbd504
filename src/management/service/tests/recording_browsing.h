#pragma once

// Recording fakes of the browsing components behind the agent interface, and
// a test agent whose agent information is a real one over a folder.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/agent_info.h"
#include "management/service/browsing_components.h"
#include "management/service/tests/test_agent.h"
#include "soapH.h"

namespace vorm::service_testing {

// Calls as "operation jobId|name" lines, in order; thread-safe.
class CallRecord {
 public:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class RecordingLogs : public LogManager {
 public:
  CallRecord record;
  std::vector<std::string> lines{"one", "two", "three"};
  // When set, getFilteredPage calls it first (it throws what the test wants).
  std::function<void()> pageFailure;

  bool logExists(const std::string& jobId, const std::string& logName) override {
    record.Add("logExists " + jobId + "|" + logName);
    return logName.find("missing") == std::string::npos;
  }
  int getFilteredPage(const std::string& jobId, const std::string& logName,
                      const agentdata__FilteredLogBrowseInfo& info,
                      vorm__getFilteredLogPageResponse& response) override {
    record.Add("getFilteredPage " + jobId + "|" + logName + "|" + std::to_string(info.typeCode));
    if (pageFailure) pageFailure();
    unsigned int number = 0;
    for (const std::string& text : lines) {
      agentdata__LogLine line;
      line.number = ++number;
      line.text = text;
      response.page.lines.push_back(line);
    }
    response.page.estimate = 7;
    response.page.current = 2;
    response.page.more = true;
    return 0;
  }
  int loadLogFileList(const std::string& logType, const std::string& jobId,
                      std::vector<agentdata__FileInfo>& entries) override {
    record.Add("loadLogFileList " + jobId + "|" + logType);
    if (logType == "nonsense") throw PelmarException(-400, logType);
    entries.emplace_back();
    entries.back().name = "a.XLOG";
    return 0;
  }
  int loadLogFile(const std::string& jobId, const std::string& logName, bool,
                  std::string& text) override {
    record.Add("loadLogFile " + jobId + "|" + logName);
    text = "text of " + logName;
    return 0;
  }
};

// A catalogue whose browse answers one file and one folder per safeset.
class FakeCatalog : public Safeset::Catalog {
 public:
  explicit FakeCatalog(std::vector<uint32_t> safesets) : safesets_(std::move(safesets)) {}
  int systemState(std::vector<std::string>& components) override {
    components.push_back("Registry");
    components.push_back("COM+ Class Registration Database");
    return 0;
  }
  int browse(const agentdata__ObjectBrowseInfo& request, const std::string&,
             vorm__browseSafesetCatalogResponse& response) override {
    for (uint32_t safeset : safesets_) {
      agentdata__SafesetEntryInfo file;
      file.safesetId = safeset;
      file.typeCode = 0;
      file.spec.name = "C:\\data\\reports\\" + request.filters.front().specs.front().name;
      response.entries.push_back(file);
      agentdata__SafesetEntryInfo folder;
      folder.safesetId = safeset;
      folder.typeCode = 1;
      folder.spec.name = "C:\\data\\reports";
      response.entries.push_back(folder);
    }
    return 0;
  }

 private:
  std::vector<uint32_t> safesets_;
};

class RecordingSafesets : public Safeset {
 public:
  CallRecord record;
  // Runs inside getCatalog before it answers (a test holds workers there).
  // Set by the test while the service's threads may be running: the hand-over
  // of a request through the socket is no ordering the race detector sees.
  void OnGetCatalog(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(hookMutex_);
    onGetCatalog_ = std::move(hook);
  }

  int loadSafesetsForJob(const std::string& jobId, std::vector<agentdata__SafesetInfo>&,
                         struct soap*) override {
    record.Add("loadSafesetsForJob " + jobId);
    if (jobId == "unreadable") throw PelmarException(-100700);
    return 0;
  }
  std::unique_ptr<Catalog> openCatalog(const std::string& jobId, uint32_t safesetId) override {
    record.Add("openCatalog " + jobId + "|" + std::to_string(safesetId));
    return std::make_unique<FakeCatalog>(std::vector<uint32_t>{safesetId});
  }
  std::shared_ptr<Catalog> getCatalog(const agentdata__ObjectBrowseInfo&, const std::string& jobId,
                                      const std::vector<uint32_t>& safesets, int32_t, int32_t, int,
                                      std::shared_ptr<CfgServiceAgentImpl>,
                                      bool jobsSearch) override {
    std::string list;
    for (uint32_t safeset : safesets) list += (list.empty() ? "" : ",") + std::to_string(safeset);
    record.Add("getCatalog " + jobId + "|" + list + (jobsSearch ? " whole" : ""));
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(hookMutex_);
      hook = onGetCatalog_;
    }
    if (hook) hook();
    return std::make_shared<FakeCatalog>(safesets);
  }

 private:
  std::mutex hookMutex_;
  std::function<void()> onGetCatalog_;
};

class RecordingBrowser : public DataSourceBrowser {
 public:
  int browse(const agentdata__ObjectBrowseInfo&, vorm__browseObjectsResponse& response) override {
    response.entries.emplace_back();
    return 0;
  }
};

class RecordingDataSources : public DataSourceManager {
 public:
  CallRecord record;
  std::weak_ptr<DataSourceBrowser> lastBrowser;
  // When set, createBrowser calls it first (it throws what the test wants).
  std::function<void()> failure;
  std::shared_ptr<DataSourceBrowser> createBrowser(const agentdata__ObjectBrowseInfo&,
                                                   const std::string& source) override {
    record.Add("createBrowser " + source);
    if (failure) failure();
    auto browser = std::make_shared<RecordingBrowser>();
    lastBrowser = browser;
    return browser;
  }
};

class RecordingFeatures : public FeatureManager {
 public:
  CallRecord record;
  int getFeatureOptions(int32_t feature, std::vector<std::string>& items) override {
    record.Add("getFeatureOptions " + std::to_string(feature));
    items = {"none", "low", "high"};
    return 0;
  }
};

class RecordingDevices : public DeviceManager {
 public:
  CallRecord record;
  int list(const std::vector<int32_t>& types, const agentdata__Credentials* credentials,
           std::vector<agentdata__DeviceInfo>& entries, struct soap*) override {
    std::string codes;
    for (int32_t type : types) codes += (codes.empty() ? "" : ",") + std::to_string(type);
    record.Add("list " + codes + (credentials ? "|with credentials" : ""));
    entries.emplace_back();
    entries.back().name = "tape0";
    return 0;
  }
};

class RecordingBrowsing : public TestBrowsing {
 public:
  RecordingLogs logManager;
  RecordingSafesets safesetManager;
  RecordingDataSources dataSourceManager;
  RecordingFeatures featureManager;
  RecordingDevices deviceManager;

  LogManager& Logs() override { return logManager; }
  Safeset& Safesets() override { return safesetManager; }
  DataSourceManager& DataSources() override { return dataSourceManager; }
  FeatureManager& Features() override { return featureManager; }
  DeviceManager& Devices() override { return deviceManager; }
};

// The test agent with real agent information over `configurationFolder`.
class BrowsingInfoAgent : public TestAgent {
 public:
  BrowsingInfoAgent(const std::string& logFolder, const std::string& configurationFolder,
                    BrowsingServices* browsing)
      : TestAgent(logFolder, browsing), info_(configurationFolder) {}
  AgentInfo& Info() override { return info_; }
  std::string JobFolder(const std::string& jobId) override { return info_.getJobFolder(jobId); }

 private:
  AgentInfo info_;
};

}  // namespace vorm::service_testing
