#pragma once

// The pieces of the catalogue handlers that stand on their own: the browse
// mode a request's custom objects choose, the catalogue warnings, the safeset
// option of a catalogue run and the start of that run.

#include <cstdint>
#include <string>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "management/service/browsing_components.h"

class agentdata__CustomObject;
class agentdata__ObjectBrowseInfo;
class vorm__browseSafesetCatalogResponse;

namespace vorm {

class ManagementAgent;

// The browse mode (CatalogBrowseMode) and view (CatalogBrowseView) codes;
// 5 and 4 when the request names none.
struct CatalogueBrowseMode {
  int32_t mode = 5;
  int32_t view = 4;
};

// Searches the "namedlist" objects in order, case-sensitively: each sets a
// mode ("OBJECTBASED", "FILEBASED", "APPLICATIONAWAREOBJECTS", "DEFAULT", the
// first found) or else a view ("VMDK", else "VM"); later objects win.
CatalogueBrowseMode catalogueBrowseMode(const std::vector<agentdata__CustomObject>& customInfo);

// What a safeset catalogue offers beyond the browse: the search, and the
// safesets whose catalogue file its reader did not find. A catalogue that
// does not offer it has no search and misses nothing.
class CatalogueQueries {
 public:
  virtual ~CatalogueQueries() = default;
  virtual int search(const agentdata__ObjectBrowseInfo& request,
                     vorm__browseSafesetCatalogResponse& response) = 0;
  // A copy of the list.
  virtual std::vector<uint32_t> missingCatalogues() const = 0;
};

// One exception per safeset id: +701 (CATALOG_NOT_FOUND, -701 when negated)
// with the job id and the id in decimal.
std::vector<PelmarException> catalogueWarnings(const std::string& jobId,
                                               const std::vector<uint32_t>& safesetIds,
                                               bool negate);

// "/SAFESETS=" and the ids in order, unsigned decimal, "," between them.
std::string safesetListOption(const std::vector<uint32_t>& safesetIds);

// Starts the job engine's "SYNCH" run of the job with the safeset option and
// empty start parameters; its process id.
uint32_t startCatalogueSynch(ManagementAgent& agent, const std::string& jobId,
                             const std::string& safesetOption);

}  // namespace vorm
