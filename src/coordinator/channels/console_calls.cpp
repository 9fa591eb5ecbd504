#include "coordinator/channels/console_calls.h"

#include <sstream>

#include "agent/config/event_records.h"
#include "coordinator/channels/vorn_connection.h"
#include "coordinator/channels/vorn_soap_object_wrapper.h"
#include "management/enumerations/job_enumerations.h"
#include "patterns/copy_stream.h"
#include "patterns/memory_stream.h"
#include "soappelmar_notificationProxy.h"

namespace agent::coordinator {

namespace {

// A call's outcome; the context's temporaries go with it.
template <class Response>
ConsoleAnswer AnswerOf(pelmar_notificationProxy& proxy, int callResult, const Response& response) {
  const ConsoleAnswer answer{callResult, callResult == 0 ? response.result.status : 0};
  soap_destroy(&proxy);
  soap_end(&proxy);
  return answer;
}

}  // namespace

// What a call that was not tried reports: the transport's failure.
constexpr ConsoleAnswer kNotTried{SOAP_TCP_ERROR, 0};

ProxyConsoleCalls::ProxyConsoleCalls(VornConnection& connection)
    : proxy_(connection.wrapper()), connection_(&connection) {}

bool ProxyConsoleCalls::available() const {
  return connection_ == nullptr || connection_->consoleConfigured();
}

std::string ReadItemText(patterns::InStreamInterface& in) {
  patterns::MemoryStream bytes;
  patterns::CopyStream(in, bytes);
  return std::string(bytes.GetBuffer().begin(), bytes.GetBuffer().end());
}

ConsoleAnswer ProxyConsoleCalls::uploadPrivateAgentData(agentdata__CustomObject& data) {
  if (!available()) return kNotTried;
  vorn__UploadPrivateAgentDataResponse response;
  response.soap_default(&proxy_);
  const int result = proxy_.UploadPrivateAgentData(data, response);
  return AnswerOf(proxy_, result, response);
}

ConsoleAnswer ProxyConsoleCalls::uploadJobEvent(const std::string& jobEventXml) {
  if (!available()) return kNotTried;
  agentdata__JobEvent event;
  event.soap = &proxy_;
  std::istringstream text(jobEventXml);
  text >> event;
  // What went out must not come back: a queue written before passwords were
  // blanked is cleaned on the way.
  event.blankPasswords();
  vorn__UploadJobEventResponse response;
  response.soap_default(&proxy_);
  const int result = proxy_.UploadJobEvent(event, response);
  return AnswerOf(proxy_, result, response);
}

ConsoleAnswer ProxyConsoleCalls::updateJobStatus(agentdata__JobStatus& status) {
  if (!available()) return kNotTried;
  vorn__UpdateJobStatusResponse response;
  response.soap_default(&proxy_);
  const int result = proxy_.UpdateJobStatus(
      status.jobId, vorm::JobOperationType::to_str(status.typeCode), status, response);
  return AnswerOf(proxy_, result, response);
}

ConsoleAnswer ProxyConsoleCalls::setOnlineStatus(bool online) {
  if (!available()) return kNotTried;
  agentdata__AgentOnlineStatus status;
  status.soap_default(&proxy_);
  status.statusCode = online ? 1 : 0;
  status.status = online ? "ONLINE" : "OFFLINE";
  vorn__SetOnlineStatusResponse response;
  response.soap_default(&proxy_);
  const int result = proxy_.SetOnlineStatus(status, response);
  return AnswerOf(proxy_, result, response);
}

ConsoleAnswer ProxyConsoleCalls::resolveAPIVersion(const std::string& api, unsigned int requested,
                                                   unsigned int& supported) {
  if (!available()) return kNotTried;
  vorn__ResolveAPIVersionResponse response;
  response.soap_default(&proxy_);
  const int result = proxy_.ResolveAPIVersion(api, requested, response);
  if (result == 0) supported = response.supported;
  return AnswerOf(proxy_, result, response);
}

ConsoleAnswer ProxyConsoleCalls::uploadSystemInfo(agentdata__SystemInfo& info) {
  if (!available()) return kNotTried;
  vorn__UploadSystemInfoResponse response;
  response.soap_default(&proxy_);
  const int result = proxy_.UploadSystemInfo(info, response);
  return AnswerOf(proxy_, result, response);
}

ConsoleAnswer ProxyConsoleCalls::uploadFeatureOptions(agentdata__NamedListArray& features) {
  if (!available()) return kNotTried;
  vorn__UploadFeatureOptionsResponse response;
  response.soap_default(&proxy_);
  const int result = proxy_.UploadFeatureOptions(features, response);
  return AnswerOf(proxy_, result, response);
}

}  // namespace agent::coordinator
