#pragma once

// The search of one job's catalogues for catalogSearch. Each worker writes
// only its own result slot; the handler owns the slots, runs the first
// workers on threads of their own and joins every one before it answers.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "csl/thread_runnable.h"

class VSynchSet;
class vorm__browseSafesetCatalogResponse;

namespace vorm {

class ManagementAgent;

// What a worker needs of the request, copied so no worker reads the
// request another thread holds.
struct CatalogSearchTerms {
  std::string pattern;  // the first file-name pattern
  std::string from;     // date texts; empty: no bound
  std::string to;
  bool allWithinRange = false;
};

class SearchCatalogThread : public csl::ThreadRunnable {
 public:
  // `slots` outlives the worker and is not resized while it runs.
  SearchCatalogThread(CatalogSearchTerms terms, ManagementAgent& agent, std::string jobId,
                      int32_t jobType, int32_t nameEncoding, size_t position,
                      std::vector<vorm__browseSafesetCatalogResponse>& slots);

  const char* name() const { return "SearchCatalogThread"; }
  unsigned int Run() override;
  // Never throws: a failure becomes the slot's status.
  void SearchCatalogWorker();

  struct SafesetFacts {
    bool encrypted = false;
    std::string backupDate;  // ISO 8601
  };
  // The safesets the date range picks, newest first when a `to` bound is
  // given, else oldest first; only the first one unless every safeset in
  // the range is asked for. Without bounds: the newest safeset.
  void selectSafesets(VSynchSet& synchSet, std::vector<uint32_t>& safesets);
  void annotateEntries(vorm__browseSafesetCatalogResponse& slot);

  const std::map<uint32_t, SafesetFacts>& Safesets() const { return safesetMap_; }

 private:
  void Search(vorm__browseSafesetCatalogResponse& slot);
  void Record(const SafesetFacts& facts, uint32_t safeset);

  CatalogSearchTerms terms_;
  ManagementAgent& agent_;
  std::string jobId_;
  int32_t jobType_;
  int32_t nameEncoding_;
  size_t position_;
  std::vector<vorm__browseSafesetCatalogResponse>& slots_;
  std::map<uint32_t, SafesetFacts> safesetMap_;
};

// The thread bound of key 2061 from its text: digits only give their value
// (empty: 0; too large to read: the default); absent or anything else, the
// default of 200.
unsigned int CatalogSearchThreadLimit(bool present, const std::string& text);

}  // namespace vorm
