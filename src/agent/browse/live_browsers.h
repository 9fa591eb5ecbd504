#pragma once

// Live browsing of a data source page by page. The data-source manager
// hands out a browser per browse context: browsers of most data sources are
// kept in its cache and reused by later requests with an equal context, so
// the console pages back and forth without the reader starting over. A
// browser keeps every entry its reader produced and cuts pages from them.
// The reader factory picks and builds the reader of a data source, first
// taking the credentials of the job the request names.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/browse/browse_caches.h"
#include "agent/browse/data_object_reader.h"
#include "management/service/browsing_components.h"
#include "management/service/management_agent.h"
#include "soapH.h"

namespace vorm {

class AgentInfo;

// What makes two browse requests the same.
struct DataSourceBrowserContext {
  explicit DataSourceBrowserContext(const agentdata__ObjectBrowseInfo& request);

  // Every text compared exactly.
  bool matches(const DataSourceBrowserContext& other) const;

  std::string location;
  std::vector<std::string> specNames;
  int32_t returnType = 2;
  agentdata__Credentials credentials;
  uint64_t pageSize = 0;
};

// The entries read so far, in reading order, and the page arithmetic.
class ObjectCache {
 public:
  explicit ObjectCache(uint64_t size) : pageSize(size) {}

  // Appends page `page` (from 1) to `list`; false, `list` unchanged, when
  // none of its entries is kept.
  bool retrievePage(uint64_t page, std::vector<agentdata__ObjectEntryInfo>& list) const;
  // The number of pages the kept entries fill.
  uint64_t pageCount() const;

  uint64_t pageSize;
  // A deque: growing never copies what is kept (the schema classes have
  // no move).
  std::deque<agentdata__ObjectEntryInfo> items;
};

class DataObjectReaderFactory {
 public:
  // The reader of the named data source (its name compared without regard
  // to case). Raises -10000 with the name for a source without a reader,
  // -300 for an alternate safeset location without filter, and the
  // readers' own construction failures.
  static std::unique_ptr<DataObjectReader> create(const std::string& dataSourceName,
                                                  AgentInfo* agentInfo,
                                                  agentdata__ObjectBrowseInfo& request);
  // Replaces the request's credentials with those the job it names stores
  // for the data source; see the .cpp for which entry and when.
  static void updateCredentials(int32_t dataSourceType, AgentInfo* agentInfo,
                                agentdata__ObjectBrowseInfo& request);
};

namespace browse {

class DataSourceBrowser : public vorm::DataSourceBrowser,
                          public BrowsingServices::LiveBrowser,
                          public DataSourceBrowserContext {
 public:
  // The page of the load type LAST.
  static constexpr uint32_t kLastPage = 0xFFFFFFFFu;

  // `request` as the factory left it.
  DataSourceBrowser(const agentdata__ObjectBrowseInfo& request, std::string dataSourceName,
                    std::unique_ptr<DataObjectReader> reader);

  // Fills the response's position and entries for the request's load type
  // and page. Refuses a request without filter (-300) or with page size 0
  // (-302); reader failures pass out, the entries kept so far stay.
  // Serialises the requests on this browser.
  int browse(const agentdata__ObjectBrowseInfo& request,
             vorm__browseObjectsResponse& response) override;
  // The reader's live objects: 0, or -451 when it has none.
  int browse(vorm__BrowseLiveObjectsResponse& response);
  int32_t BrowseLive(vorm__BrowseLiveObjectsResponse& response) override {
    return browse(response);
  }

  // The entries of `page`, read as far as needed; `pageNumber` gets the
  // page answered (0 for none). Always 0. Caller holds the browser's lock.
  int getPage(uint32_t page, std::vector<agentdata__ObjectEntryInfo>& entries,
              unsigned int& pageNumber);

  const std::string dataSourceName;
  ObjectCache cache;

 private:
  std::unique_ptr<DataObjectReader> reader_;
  // The request being served; only valid during browse.
  const agentdata__ObjectBrowseInfo* browseInfo_ = nullptr;
  std::mutex mutex_;
};

class DataSourceManager : public vorm::DataSourceManager {
 public:
  // `agentInfo` is not owned and outlives the manager.
  explicit DataSourceManager(AgentInfo* agentInfo);

  // A cached browser whose name and context equal the request's (never for
  // RELOAD), or a new one, which joins the cache unless its data source is
  // never cached. Thread-safe.
  std::shared_ptr<vorm::DataSourceBrowser> createBrowser(
      const agentdata__ObjectBrowseInfo& request, const std::string& dataSourceName) override;
  std::shared_ptr<DataSourceBrowser> openBrowser(const agentdata__ObjectBrowseInfo& request,
                                                 const std::string& dataSourceName);

  // The cache flushCache empties.
  CacheManager<DataSourceBrowser>& browsers() { return browsers_; }

 private:
  AgentInfo* agentInfo_;
  CacheManager<DataSourceBrowser> browsers_;
};

}  // namespace browse
}  // namespace vorm
