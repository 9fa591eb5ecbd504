#include "legacy/vorm_soap_object_wrapper.h"

#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "soapH.h"

namespace ZAD {

VormSoapObjectWrapper::VormSoapObjectWrapper(Agent* agent, ConnectionType type,
                                             DirectConsoleMode::values mode)
    : agent_(agent), type_(type), mode_(mode) {
  vorm::AttachAgent(this, this);
}

VormSoapObjectWrapper::~VormSoapObjectWrapper() { vorm::AttachAgent(this, nullptr); }

vorm::AgentLog& VormSoapObjectWrapper::CallLog() { return agent_->callLog(); }

vorm::AgentInfo& VormSoapObjectWrapper::Info() { return agent_->agentInfo(); }

vorm::BrowsingServices& VormSoapObjectWrapper::Browsing() { return agent_->browsing(); }

vorm::NotificationQueue& VormSoapObjectWrapper::Notifications() {
  // The management handlers' queue belongs to the notification thread,
  // which has no work in this system.
  throw vorm::PelmarException(-vorm::Status::AGENT_FEATURE_NOT_IMPLEMENTED);
}

agentdata__PelmarConfiguration& VormSoapObjectWrapper::ConnectionConfiguration() {
  return agent_->configuration();
}

std::string VormSoapObjectWrapper::JobFolder(const std::string& jobId) {
  return agent_->agentInfo().getJobFolder(jobId);
}

bool VormSoapObjectWrapper::IsCluster() { return agent_->agentMode() == 1; }

std::optional<vorm::CallerFields> VormSoapObjectWrapper::Caller() {
  if (type_ != ZadConnection || callerText.empty()) return std::nullopt;
  vorm::CallerFields fields;
  fields.user = consoleUser;
  const std::size_t open = callerText.find('(');
  const std::size_t close = callerText.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open)
    fields.time = callerText.substr(open + 1, close - open - 1);
  return fields;
}

// processes (job operations)
vorm::ProcessManager& VormSoapObjectWrapper::Processes() { return agent_->processes(); }

}  // namespace ZAD
