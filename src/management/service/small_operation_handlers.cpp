// Small operations: the path of one of the agent's folders or files, the
// negotiated interface versions, the state of a system-state component and
// the start of a managed process.

#include <string>

#include "agent/browse/directory_service_state.h"
#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/process/process_manager.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "soappelmar_managementService.h"

int pelmar_managementService::AgentPath(const std::string& type, const std::string& job,
                                        vorm__AgentPathResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("AgentPath");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    vorm::AgentInfo& info = agent.Info();
    switch (vorm::AgentPathType::from_str(type)) {
      case 0:
        response.path = info.getAgentDirectory();
        break;
      case 1:
      case 2:
        response.path = info.getConfigDirectory();
        break;
      case 3:
        response.path = info.getGlobalConfigPath();
        break;
      case 4:
        response.path = info.getScheduleConfigPath();
        break;
      case 5:
      case 6:
      case 7:
        response.path = info.getJobFolder(job);
        break;
      case 8:
        response.path = info.getJobFilePath(job);
        break;
      default:
        response.path.clear();
        response.result.status = -vorm::Status::INVALID_AGENT_PATH_REQUEST_TYPE;
        response.result.messageParams.push_back(type);
        return;
    }
    response.result.status = 0;
  });
}

int pelmar_managementService::APIVersion(const std::string& api, unsigned int requested,
                                         vorm__APIVersionResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("APIVersion");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    const int32_t kind = vorm::ApiName::from_str(api);
    uint32_t supported = 0;
    // The versions are the agent's, shared by every serving thread: the
    // agent information changes them under its own lock.
    response.result.status = agent.Info().setLimit(kind, requested, &supported);
    response.supported = supported;
  });
}

int pelmar_managementService::getSubsystemState(const std::string& subsystem,
                                                vorm__getSubsystemStateResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("getSubsystemState");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.result.status = 0;
    const int32_t component = vorm::SystemStateComponent::from_str(subsystem);
    const int32_t code = vorm::getActiveDirectoryState(agent.Info(), component);
    response.state = vorm::ActiveDirectoryState::to_str(code);
  });
}

int pelmar_managementService::startProcess(const agentdata__StartProcessParameters& parameters,
                                           vorm__startProcessResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("startProcess");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.processId = static_cast<int>(agent.Processes().startProcess(parameters));
    response.result.status = 0;
  });
}
