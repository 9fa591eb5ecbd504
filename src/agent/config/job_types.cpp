#include "agent/config/job_types.h"

#include <algorithm>

#include "agent/config/agent_info.h"
#include "agent/config/data_sources.h"
#include "agent/config/token_list.h"
#include "soapH.h"

namespace job_type_rows {

struct JobTypeRecord {
  int32_t job_type;
  int32_t dataSource;
  bool required;
  const char* features;
};

constexpr const char* kFileFeatures = "DEFERRABLE, MULTIPLE_SAFESET_RESTORE";

// In table order; the row of job type 20 ends it.
constexpr JobTypeRecord kJobTypeTable[] = {
    {0, 0, true, kFileFeatures},    // LOCAL_FILE
    {0, 3, false, nullptr},         // + SYSTEM_STATE
    {0, 4, false, nullptr},         // + RSM
    {0, 5, false, nullptr},         // + EVENT_LOGS
    {0, 6, false, nullptr},         // + TERMINAL_SERVICES
    {0, 15, false, nullptr},        // + BMR
    {21, 26, true, kFileFeatures},  // MAP_FILE
    {1, 1, true, kFileFeatures},    // UNC_FILE
    {3, 7, true, nullptr},          // EXCH
    {4, 8, true, nullptr},          // EXCHMAPI
    {5, 9, true, nullptr},          // SQL_SERVER
    {8, 12, true, nullptr},         // VAULT
    {8, 4, false, nullptr},         // + RSM
    {10, 14, true, nullptr},        // SHAREPOINT
    {6, 10, true, nullptr},         // ORACLE
    {14, 19, true, nullptr},        // VSPHERE
    {11, 16, true, nullptr},        // EXCHANGE_VSS
    {12, 17, true, nullptr},        // DPM
    {13, 18, true, nullptr},        // EXCHANGE_2010
    {15, 20, true, nullptr},        // SQL_2012
    {16, 21, true, nullptr},        // VOLUMEIMAGE
    {20, 0, false, nullptr},        // end
};

constexpr int32_t kExchJobType = 3;
constexpr int32_t kVSphereJobType = 14;
constexpr int32_t kExchMapiSource = 8;
constexpr int32_t kExchangeVssSource = 16;
constexpr int32_t kExchange2010Source = 18;

}  // namespace job_type_rows

namespace vorm {

void JTmap::init() {
  using namespace job_type_rows;
  entries_.clear();
  for (const JobTypeRecord* row = kJobTypeTable; row->job_type != kEndOfTable; ++row) {
    Entry& entry = entries_[row->job_type];
    entry.dataSources.emplace_back(row->dataSource, row->required);
    if (row->features != nullptr) {
      for (const std::string& name : TokenList(",").split(row->features).tokens())
        entry.features.push_back(name);
    }
  }
}

int JobTypeManager::load(AgentInfo& agentInfo, std::vector<agentdata__JobType>& jobTypes) {
  agentdata__AgentConfiguration configuration;
  configuration.agentInfo = &agentInfo;
  configuration.load();
  build(
      configuration, agentInfo.isVSphereAppliance(),
      [&configuration](int32_t source) { return configuration.isDataSourceAvailable(source); },
      jobTypes);
  return 0;
}

void JobTypeManager::build(const agentdata__AgentConfiguration& configuration,
                           bool vSphereAppliance, const std::function<bool(int32_t)>& available,
                           std::vector<agentdata__JobType>& jobTypes) {
  using namespace job_type_rows;
  JTmap map;
  map.init();
  bool mapiConfigured = false;
  for (const agentdata__PluginSettings& plugin : configuration.plugins) {
    if (plugin.id != "EXCHMAPI") continue;
    mapiConfigured = !plugin.credentials.profile.empty();
    break;
  }
  const DataSources& table = DataSources::instance();

  jobTypes.clear();
  bool vssExchangeOffered = false;
  for (const auto& [code, entry] : map.entries()) {
    if (vSphereAppliance && code != kVSphereJobType) continue;
    agentdata__JobType jobType;
    jobType.nameCode = code;
    jobType.features = entry.features;
    bool dropped = false;
    for (const auto& [source, required] : entry.dataSources) {
      const agentdata__DataSource* details = available(source) ? table.detailsFor(source) : nullptr;
      if (details == nullptr) {
        if (required) {
          dropped = true;
          break;
        }
        continue;
      }
      agentdata__DataSource copy(*details);
      copy.fields.clear();
      if (source == kExchMapiSource) copy.configured = mapiConfigured;
      if (source == kExchangeVssSource || source == kExchange2010Source) vssExchangeOffered = true;
      jobType.dataSources.push_back(copy);
    }
    if (!dropped) jobTypes.push_back(jobType);
    if (vSphereAppliance) break;
  }
  if (vssExchangeOffered) {
    const auto exch =
        std::find_if(jobTypes.begin(), jobTypes.end(),
                     [](const agentdata__JobType& t) { return t.nameCode == kExchJobType; });
    if (exch != jobTypes.end()) jobTypes.erase(exch);
  }
}

int32_t JobTypeManager::convert(int32_t jobType) {
  switch (jobType) {
    case 3:
      return 0;
    case 4:
      return 1;
    case 5:
      return 2;
    case 6:
      return 3;
    case 7:
      return 4;
    case 8:
      return 6;
    case 9:
      return 9;
    case 10:
      return 11;
    case 11:
      return 13;
    case 12:
      return 14;
    case 13:
      return 15;
    case 14:
      return 16;
    case 15:
      return 18;
    case 16:
      return 19;
    case 19:
      return 12;
    default:
      return DataSources::kNoPlugin;
  }
}

}  // namespace vorm
