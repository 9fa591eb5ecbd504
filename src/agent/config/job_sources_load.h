#pragma once
// The sources of a job definition from the selections its job file stores:
// the main source of the job's plug-in, the extra sources before it, one
// source per share for network jobs. Used by the job loader only.
#include <map>
#include <string>
#include <vector>

class VTaskData;
class agentdata__JobConfig;

namespace vorm {

struct ShareGroup {
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
  std::string root;  // as first met
};

// Keyed by the lower-cased root (server and share for a network path).
std::map<std::string, ShareGroup> groupSelectionsByRoot(const std::vector<std::string>& includes,
                                                        const std::vector<std::string>& excludes);

// Appends the job's sources and leaves its name-encoding code set. The job's
// context and job-type code must be set. Throws -615 for SQL selections that
// do not parse, -1 for a path with no UTF-8 form, -610 (with the file path)
// for an Exchange or SQL Server job that stores no selection.
void buildJobSources(agentdata__JobConfig& job, VTaskData& taskData, const std::string& jobName,
                     const std::string& jobFilePath);

}  // namespace vorm
