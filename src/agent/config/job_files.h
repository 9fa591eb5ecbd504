#pragma once
// Small questions about a job's files, shared by the job saver, the job
// summaries and the vault job download.
#include <string>

namespace vorm {

class AgentInfo;

// Whether the job file of the job named by the text (a name, a job id or a
// path) exists. A name no job may have has no file.
bool jobFileExists(const std::string& text, const AgentInfo& agentInfo);

// Whether a job with this destination belongs to the vault computer: always
// for a destination that names no vault slot; otherwise only when the slot
// holds a computer id equal to the one given.
bool destinationMatchesVault(const std::string& destination, const std::string& vaultComputerId,
                             const AgentInfo& agentInfo);

}  // namespace vorm
