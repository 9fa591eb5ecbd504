#include "agent/config/catalog_file.h"

#include "agent/config/agent_info.h"
#include "formats/catalog_stream.h"
#include "ovccl/path_utils.h"

namespace vorm {

std::string catalogFile(const std::string& job, uint32_t safeset, const AgentInfo& info) {
  return ovccl::joinPath(info.getJobFolder(jobNameFromPath(job)), makeCatalogFileName(safeset),
                         ovccl::kHostPathSeparator);
}

}  // namespace vorm
