#pragma once

// What the base handlers call on the agent's browsing components: the log,
// feature and device managers, the data-source manager with its browsers and
// the safeset manager with its catalogues. The components themselves come
// with the browsing folder; until then the agent answers every one of them
// as not available (unavailable_browsing.h). Every member may raise
// vorm::PelmarException. Light header: the schema classes are only declared.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct soap;
class CfgServiceAgentImpl;
class agentdata__Credentials;
class agentdata__DeviceInfo;
class agentdata__FileInfo;
class agentdata__FilteredLogBrowseInfo;
class agentdata__ObjectBrowseInfo;
class agentdata__SafesetInfo;
class vorm__browseObjectsResponse;
class vorm__browseSafesetCatalogResponse;
class vorm__getFilteredLogPageResponse;

namespace vorm {

// The agent's and the jobs' log files. A log is named by a job id (empty:
// the agent's configuration folder) and a log name appended to that folder;
// callers check the name with isContainedLogName first. Thread-safe.
class LogManager {
 public:
  virtual ~LogManager() = default;
  virtual bool logExists(const std::string& jobId, const std::string& logName) = 0;
  // Fills the response's page for the requested load type, page, page size
  // and filter; 0.
  virtual int getFilteredPage(const std::string& jobId, const std::string& logName,
                              const agentdata__FilteredLogBrowseInfo& browseInfo,
                              vorm__getFilteredLogPageResponse& response) = 0;
  // Appends the job's log files of the kind; -400 for an unknown kind.
  virtual int loadLogFileList(const std::string& logType, const std::string& jobId,
                              std::vector<agentdata__FileInfo>& entries) = 0;
  // The file's text, abbreviated above 32768 bytes when `truncate` is set;
  // -402 for an empty name, -403 for a missing file.
  virtual int loadLogFile(const std::string& jobId, const std::string& logName, bool truncate,
                          std::string& text) = 0;
};

// Option lists per feature, computed on first use and cached. Thread-safe.
class FeatureManager {
 public:
  virtual ~FeatureManager() = default;
  virtual int getFeatureOptions(int32_t feature, std::vector<std::string>& items) = 0;
};

// The machine's backup devices. The credentials (may be null) serve the one
// call only, so concurrent requests never see each other's. Thread-safe.
class DeviceManager {
 public:
  virtual ~DeviceManager() = default;
  virtual int list(const std::vector<int32_t>& deviceTypes,
                   const agentdata__Credentials* credentials,
                   std::vector<agentdata__DeviceInfo>& entries, struct soap* soap) = 0;
};

// A browser over one data source; keeps the pages of its result.
class DataSourceBrowser {
 public:
  virtual ~DataSourceBrowser() = default;
  virtual int browse(const agentdata__ObjectBrowseInfo& request,
                     vorm__browseObjectsResponse& response) = 0;
};

class DataSourceManager {
 public:
  virtual ~DataSourceManager() = default;
  // A cached browser that accepts the request, or a new one, which the cache
  // shares unless its source is one of those never cached; the caller's
  // reference is then the only one. Thread-safe.
  virtual std::shared_ptr<DataSourceBrowser> createBrowser(
      const agentdata__ObjectBrowseInfo& request, const std::string& dataSourceName) = 0;
};

// The safesets of the jobs and their catalogues.
class Safeset {
 public:
  class Catalog {
   public:
    virtual ~Catalog() = default;
    // Appends the system-state components the catalogue records; -307 when
    // it cannot be opened.
    virtual int systemState(std::vector<std::string>& components) = 0;
    // Fills position and entries for the requested page below `location`.
    virtual int browse(const agentdata__ObjectBrowseInfo& request, const std::string& location,
                       vorm__browseSafesetCatalogResponse& response) = 0;
  };

  virtual ~Safeset() = default;
  // Appends one record per safeset of the job's synch set; -100700 or
  // -100701 when the synch set cannot be opened or closed.
  virtual int loadSafesetsForJob(const std::string& jobId,
                                 std::vector<agentdata__SafesetInfo>& entries,
                                 struct soap* soap) = 0;
  // A catalogue of one safeset, kept by no cache.
  virtual std::unique_ptr<Catalog> openCatalog(const std::string& jobId, uint32_t safesetId) = 0;
  // The catalogue of those safesets of the job, from the cache or newly
  // opened (a browse catalogue then joins the cache); null when none opens.
  // With jobsSearch the catalogue is searched whole, every level, by the
  // request's name patterns alone (the catalogue search of a job).
  virtual std::shared_ptr<Catalog> getCatalog(const agentdata__ObjectBrowseInfo& request,
                                              const std::string& jobId,
                                              const std::vector<uint32_t>& safesets,
                                              int32_t jobType, int32_t nameEncoding, int browseMode,
                                              std::shared_ptr<CfgServiceAgentImpl> config,
                                              bool jobsSearch) = 0;
};

}  // namespace vorm
