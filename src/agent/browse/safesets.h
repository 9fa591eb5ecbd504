#pragma once

// The management side's view of a job's safesets: their list with
// retention, media and status from the job's synch set, and the safeset
// catalogue objects that page through a browse or search of one or more
// catalogues. Browse catalogues stay in the catalogue cache between page
// requests; each has its own mutex, held for a whole page request.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/browse/browse_caches.h"
#include "agent/browse/catalog_browser.h"
#include "management/service/browsing_components.h"
#include "management/service/catalog_handler_support.h"
#include "soapH.h"

class VSynchEntry;

namespace vorm {

class AgentInfo;

// The description of one browse or search: the key of a cached catalogue.
struct BrowserContext {
  BrowserContext() = default;
  explicit BrowserContext(const agentdata__ObjectBrowseInfo& request);
  bool operator==(const BrowserContext& other) const;

  std::string startLocation;
  int32_t returnType = 2;
  std::vector<std::string> specNames;
  uint64_t pageSize = 0;
  bool search = false;
  bool recursive = false;
  // The credentials take part: another user's browse must not reuse this
  // listing.
  int32_t credentialMethod = 0;
  int32_t credentialConsumer = 0;
  std::string userName;
  std::string domain;
  std::string password;
};

class SafesetCatalog : public Safeset::Catalog, public CatalogueQueries {
 public:
  static constexpr uint32_t kLastPage = 0xFFFFFFFFu;

  // A catalogue with a browser over the safesets (the browser's failures
  // propagate).
  SafesetCatalog(AgentInfo* info, const agentdata__ObjectBrowseInfo& request,
                 const std::string& jobId, const std::vector<uint32_t>& safesets, int32_t jobType,
                 std::shared_ptr<CfgServiceAgentImpl> configuration, int32_t nameEncoding,
                 int browseMode, bool jobsSearch, std::string prefix);
  // The single-safeset catalogue: no browser, no context.
  SafesetCatalog(AgentInfo* info, const std::string& jobId, uint32_t safeset);

  static std::string catalogFile(const std::string& job, uint32_t safeset, const AgentInfo& info);

  int systemState(std::vector<std::string>& components) override;
  int browse(const agentdata__ObjectBrowseInfo& request, const std::string& location,
             vorm__browseSafesetCatalogResponse& response) override;
  int search(const agentdata__ObjectBrowseInfo& request,
             vorm__browseSafesetCatalogResponse& response) override;
  std::vector<uint32_t> missingCatalogues() const override;

  // The page (0xFFFFFFFF: the last), read on demand; 0, 304 or 306.
  int getPage(uint32_t page, std::vector<agentdata__SafesetEntryInfo>& entries,
              unsigned int& pageNumber);
  void DPMPostSearchProcess(vorm__browseSafesetCatalogResponse& response);

  // The key fields a lookup compares.
  bool sameListing(const std::string& jobName, const std::vector<uint32_t>& safesets,
                   const BrowserContext& context, int browseMode, const std::string& prefix) const;

 private:
  int pageRequest(const agentdata__ObjectBrowseInfo& request,
                  vorm__browseSafesetCatalogResponse& response, bool searching);

  BrowserContext m_context;
  std::string m_jobName;
  std::string m_jobId;
  std::vector<uint32_t> m_safesets;
  CatalogCache m_pages;
  std::unique_ptr<SafesetCatalogBrowser> m_browser;
  AgentInfo* m_agentInfo;
  int32_t m_jobType = 0;
  std::shared_ptr<CfgServiceAgentImpl> m_cfgService;
  int m_browseMode = 5;
  std::string m_prefix;
  uint32_t m_requestPageSize = 0;
  // Held for a whole page request: one request at a time pages the object.
  std::mutex m_mutex;
};

class SafesetManager : public Safeset {
 public:
  using Cache = CacheManager<SafesetCatalog>;

  explicit SafesetManager(AgentInfo* info);

  int loadSafesetsForJob(const std::string& jobId, std::vector<agentdata__SafesetInfo>& entries,
                         struct soap* soap) override;
  std::unique_ptr<Catalog> openCatalog(const std::string& jobId, uint32_t safesetId) override;
  // With jobsSearch the catalogue reads every entry and relies on the
  // search patterns alone; such a catalogue is its search's own, never
  // cached.
  std::shared_ptr<Catalog> getCatalog(const agentdata__ObjectBrowseInfo& request,
                                      const std::string& jobId,
                                      const std::vector<uint32_t>& safesets, int32_t jobType,
                                      int32_t nameEncoding, int browseMode,
                                      std::shared_ptr<CfgServiceAgentImpl> config,
                                      bool jobsSearch) override;
  // The same, as the catalogue object itself.
  std::shared_ptr<SafesetCatalog> openBrowseCatalog(
      const agentdata__ObjectBrowseInfo& request, const std::string& jobId,
      const std::vector<uint32_t>& safesets, int32_t jobType, int32_t nameEncoding, int browseMode,
      std::shared_ptr<CfgServiceAgentImpl> config, bool jobsSearch);

  Cache& cache() { return cache_; }

 private:
  AgentInfo* info_;
  Cache cache_;
};

// One safeset record from a synch-set record (the backup time already in
// local time); location, media, status and expiry from its location word.
void fillSafesetInfo(const VSynchEntry& record, agentdata__SafesetInfo& info);

}  // namespace vorm
