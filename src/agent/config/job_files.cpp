#include "agent/config/job_files.h"

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/vault_settings.h"
#include "ovccl/path_utils.h"

namespace vorm {

bool jobFileExists(const std::string& text, const AgentInfo& agentInfo) {
  try {
    return ovccl::fileExists(agentInfo.getJobFilePath(jobNameFromPath(text)));
  } catch (const PelmarException&) {
    return false;
  }
}

bool destinationMatchesVault(const std::string& destination, const std::string& vaultComputerId,
                             const AgentInfo& agentInfo) {
  if (!isVaultSlotReference(destination)) return true;
  const std::string stored = vaultComputerIdOfReference(destination, agentInfo);
  return !stored.empty() && stored == vaultComputerId;
}

}  // namespace vorm
