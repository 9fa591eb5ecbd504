// Cluster virtual servers served as agents of their own, and the console's
// request for one of the agent's notifications right away.

#include <string>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/process/cluster_virtual_servers.h"
#include "console/notify_queue.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "soappelmar_managementService.h"

int pelmar_managementService::availableVirtualServers(
    const std::string& filter, vorm__availableVirtualServersResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("availableVirtualServers");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    response.soap_default(this);
    vorm::listAvailableVirtualServers(agent.Info(), vorm::VirtualServerStatus::from_str(filter),
                                      response.servers);
  });
}

int pelmar_managementService::createVirtualServer(const agentdata__NewVirtualServer& vs,
                                                  vorm__createVirtualServerResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("createVirtualServer");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    if (!agent.IsCluster()) {
      I18NMessage::Message refused(msg::kZadInsecureProxyCertificate, "VADI", 3);
      I18NMessage::log_if_set(refused);
      throw vorm::PelmarException(-vorm::Status::UNSUPPORTED_VORM_CALL);
    }
    // The answer's key material lives in this request's context, and is
    // answered only once the configuration was written.
    xsd__base64Binary* certificate = soap_new_xsd__base64Binary(this);
    xsd__base64Binary* authKey = soap_new_xsd__base64Binary(this);
    vorm::createVirtualServerAgent(agent.Info(), vs, *certificate, *authKey, response.systemInfo);
    response.certificate = certificate;
    response.authKey = authKey;
    response.result.status = 0;
  });
}

int pelmar_managementService::forceNotify(const std::string& callType,
                                          std::vector<std::string> parameters,
                                          vorm__forceNotifyResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("forceNotify");
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    // Queued only: an unknown call type (code 20) is the notification
    // thread's to answer.
    vorn::NotifyRequest request(vorm::NotificationCallType::from_str(callType), 0);
    request.parameters = std::move(parameters);
    agent.Notifications().pushCopy(request);
  });
}
