// Base handlers that feed the console's selection and option editors:
// object browsing, devices, system information, feature options and the job
// types the agent can run.

#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/job_types.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/service/browsing_components.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "soappelmar_managementService.h"

namespace {
constexpr std::int32_t kUnknownFeature = 53;
}  // namespace

int pelmar_managementService::browseObjects(const agentdata__ObjectBrowseInfo& browser,
                                            const std::string& dataSourceName,
                                            vorm__browseObjectsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("browseObjects");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    // Also refuses a browse without any filter (-300), before any browser
    // reads the filter list.
    browser.validate();
    // Browsers of the sources that are never cached are this request's
    // alone: they go when this reference does, on every path.
    std::shared_ptr<vorm::DataSourceBrowser> objects =
        agent.Browsing().DataSources().createBrowser(browser, dataSourceName);
    if (!objects) throw vorm::PelmarException(-vorm::Status::BROWSE_ERROR);
    response.result.status = objects->browse(browser, response);
  });
}

int pelmar_managementService::browseDevices(std::vector<std::string> deviceFilter,
                                            agentdata__Credentials* credentials,
                                            vorm__browseDevicesResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("browseDevices");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    response.result.status = 0;
    const std::vector<std::int32_t> types = vorm::DeviceType::from_str_list(deviceFilter);
    response.result.status =
        agent.Browsing().Devices().list(types, credentials, response.entries, this);
  });
}

int pelmar_managementService::getSystemInfo(vorm__getSystemInfoResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getSystemInfo");
  // A failure answers the warning status with whatever the record holds.
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    if (response.systemInfo.soap == nullptr) response.systemInfo.soap = this;
    response.result.status = response.systemInfo.init(&agent.Info());
  });
}

int pelmar_managementService::getFeatureOptions(const std::string& featureName,
                                                vorm__getFeatureOptionsResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getFeatureOptions");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    const std::int32_t feature = vorm::AgentFeature::from_str(featureName);
    if (feature == kUnknownFeature) {
      response.result.status = -vorm::Status::AGENT_FEATURE_UNKNOWN;
      return;
    }
    response.result.status = agent.Browsing().Features().getFeatureOptions(feature, response.items);
  });
}

int pelmar_managementService::getSupportedJobTypes(vorm__getSupportedJobTypesResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getSupportedJobTypes");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    vorm::AgentInfo info(agent.Info().getConfigDirectory());
    response.soap_default(this);
    response.result.status = vorm::JobTypeManager::load(info, response.jobTypes);
  });
}
