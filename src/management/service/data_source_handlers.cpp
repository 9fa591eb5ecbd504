// What the console asks while it builds a backup job: the data sources the
// agent offers, credential tests and live objects through a data source's
// plug-in, live browsing, and the live features and options.

#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/data_sources.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "plugins/plugins.h"
#include "soappelmar_managementService.h"

namespace vorm {
namespace {

constexpr int32_t kVSphere = 19;

// The plug-in API helper of a named data source. An unknown name raises
// -10000 with the name; a data source whose plug-in this agent does not have
// in its configuration raises -10003 with the upper-case name.
std::shared_ptr<BrowsingServices::PluginApi> PluginApiFor(ManagementAgent& agent,
                                                          const std::string& dataSourceName) {
  const int32_t code = DataSourceType::from_str(dataSourceName);
  if (code == DataSources::kUnknownDataSource) {
    throw PelmarException(-Status::UNKNOWN_PLUGIN, dataSourceName);
  }
  AgentInfo& info = agent.Info();
  const int32_t pluginCode = DataSources::instance().value2code(code);
  std::shared_ptr<BrowsingServices::PluginApi> api;
  if (pluginCode != DataSources::kNoPlugin &&
      IPlugins::instance().isPluginRegistered(info.getConfigDirectory(), pluginCode)) {
    api = agent.Browsing().CreatePluginApi(code, info);
  }
  if (!api) {
    throw PelmarException(-Status::DATA_SOURCE_NOT_INSTALLED, DataSourceType::to_str(code));
  }
  return api;
}

}  // namespace
}  // namespace vorm

int pelmar_managementService::getDataSourceDetails(std::vector<std::string> names,
                                                   vorm__getDataSourceDetailsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getDataSourceDetails");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent&) {
    response.soap_default(this);
    response.result.status = -1;
    const vorm::DataSources& table = vorm::DataSources::instance();
    for (const int32_t code : vorm::DataSourceType::from_str_list(std::move(names))) {
      if (const agentdata__DataSource* entry = table.detailsFor(code)) {
        response.sources.push_back(*entry);
      }
    }
    response.result.status = 0;
  });
}

int pelmar_managementService::VerifyDataSourceCredentials(
    const std::string& dataSourceName, const agentdata__Credentials& credentials,
    const agentdata__NamedList& options, vorm__VerifyDataSourceCredentialsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("VerifyDataSourceCredentials");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    vorm::PluginApiFor(agent, dataSourceName)->VerifyCredentials(credentials, options, response);
  });
}

int pelmar_managementService::getDataSourceLiveObjects(
    const std::string& dataSourceName, const std::string& queryType,
    std::vector<agentdata__Pair> options, agentdata__Credentials* credentials,
    vorm__getDataSourceLiveObjectsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getDataSourceLiveObjects");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    vorm::PluginApiFor(agent, dataSourceName)
        ->GetLiveObjects(queryType, options, credentials, response);
  });
}

int pelmar_managementService::BrowseLiveObjects(const agentdata__ObjectBrowseInfo& browser,
                                                const std::string& dataSourceName,
                                                vorm__BrowseLiveObjectsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("BrowseLiveObjects");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    response.result.status = -1;
    const std::shared_ptr<vorm::BrowsingServices::LiveBrowser> live =
        agent.Browsing().CreateLiveBrowser(browser, dataSourceName);
    if (!live) return;
    // Only the vSphere browser has live objects to browse.
    if (vorm::DataSourceType::from_str(dataSourceName) == vorm::kVSphere) {
      response.result.status = live->BrowseLive(response);
    } else {
      response.result.status = -vorm::Status::UNSUPPORTED_VORM_CALL;
    }
  });
}

int pelmar_managementService::GetLiveFeatures(const vorm__LiveFeaturesRequest& request,
                                              vorm__LiveFeaturesResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("GetLiveFeatures");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.result.status = agent.Browsing().GetLiveFeatures(request, response);
  });
}

int pelmar_managementService::getLiveOptions(const std::string& featureName,
                                             vorm__getLiveOptionsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getLiveOptions");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.result.status = agent.Browsing().GetLiveOptions(
        vorm::LiveOptionName::from_str(featureName), response.items);
  });
}
