#include "legacy/vorm_soap_object_wrapper.h"

#include "agent/process/mail_server_test.h"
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

vorn::NotifyQueue& VormSoapObjectWrapper::Notifications() { return agent_->notifyQueue(); }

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

// restore start and upgrade
bool VormSoapObjectWrapper::AdhocUpgradeRequestNotification() {
  return agent_->AdhocUpgradeRequestNotification();
}

// processes (job operations)
vorm::ProcessManager& VormSoapObjectWrapper::Processes() { return agent_->processes(); }
// mail server test
vorm::MailServerTrust VormSoapObjectWrapper::MailTrust() {
  vorm::MailServerTrust trust;
  trust.caFile = agent_->network().mailServerCAFile;
  trust.allowUnverified = agent_->network().allowUnverifiedMailServer;
  return trust;
}

}  // namespace ZAD
