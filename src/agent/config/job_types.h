#pragma once
// The job types this agent offers and the data sources each carries, from
// the built-in job-type table, the data sources available here and the
// agent's role; and the plug-in that serves a job type.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class agentdata__AgentConfiguration;
class agentdata__JobType;

namespace vorm {

class AgentInfo;

// Job-type code -> its (data source, required) pairs and feature names, in
// table order.
class JTmap {
 public:
  struct Entry {
    std::vector<std::pair<int32_t, bool>> dataSources;
    std::vector<std::string> features;
  };
  static constexpr int32_t kEndOfTable = 20;

  void init();
  const std::map<int32_t, Entry>& entries() const { return entries_; }

 private:
  std::map<int32_t, Entry> entries_;
};

class JobTypeManager {
 public:
  // Fills jobTypes (cleared first) with the job types supported here;
  // returns 0. A "Global.wyvc" that cannot be read ends it with -15.
  static int load(AgentInfo& agentInfo, std::vector<agentdata__JobType>& jobTypes);
  // The list load gives for a loaded configuration, with `available`
  // answering whether a data source can be used here.
  static void build(const agentdata__AgentConfiguration& configuration, bool vSphereAppliance,
                    const std::function<bool(int32_t)>& available,
                    std::vector<agentdata__JobType>& jobTypes);
  // The plug-in code serving a job type; 24 for none.
  static int32_t convert(int32_t jobType);
};

}  // namespace vorm
