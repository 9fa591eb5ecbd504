#pragma once

// The one naming rule of safeset catalogue files: "%08u.CAT" in the job's
// folder.

#include <cstdint>
#include <string>

namespace vorm {

class AgentInfo;

// The catalogue of a safeset of the job (a job id or name); -602 for a job
// name that checkJobName refuses, so the file is always inside the job's
// folder.
std::string catalogFile(const std::string& job, uint32_t safeset, const AgentInfo& info);

}  // namespace vorm
