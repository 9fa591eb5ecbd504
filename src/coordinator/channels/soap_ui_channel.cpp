#include "coordinator/channels/soap_ui_channel.h"

#include "agent/config/status.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"
#include "soapH.h"
#include "vault/lvr/lvr_vault.h"

namespace agent::coordinator {

namespace {

constexpr int kTraceDebugLevel = 3;

std::string Qualified(const std::string& operation) {
  return std::string(kSoapUIChannelScope) + operation;
}

}  // namespace

void logVormCallStart(patterns::TraceWriterInterface& trace, const std::string& operation,
                      const agentdata__Result&) {
  trace.Trace(kTraceDebugLevel, "[VORM] " + Qualified(operation) + ": Start");
}

void logVormCallEnd(patterns::TraceWriterInterface& trace, const std::string& operation,
                    const agentdata__Result& result) {
  trace.Trace(kTraceDebugLevel,
              "[VORM] " + Qualified(operation) + ": " + vorm::Status::to_str(result.status));
}

void answerNotImplemented(agentdata__Result& result, const std::string& operation) {
  result.status = -vorm::Status::AGENT_FEATURE_NOT_IMPLEMENTED;
  result.messageParams = {operation};
}

VormCallTrace::VormCallTrace(patterns::TraceWriterInterface& trace, const std::string& operation,
                             const agentdata__Result& result)
    : trace_(trace), operation_(operation), result_(result) {
  logVormCallStart(trace_, operation_, result_);
}

VormCallTrace::~VormCallTrace() {
  try {
    logVormCallEnd(trace_, operation_, result_);
  } catch (...) {
  }
}

SoapUIChannel::SoapUIChannel(Agent* agent, ZAD::ConnectionType type, DirectConsoleMode::values mode,
                             patterns::XLogWriterInterface& log,
                             patterns::TraceWriterInterface& trace)
    : ZAD::VormSoapObjectWrapper(agent, type, mode), log_(log), trace_(trace), strategy_(log) {}

SoapUIChannel::~SoapUIChannel() = default;

std::shared_ptr<I18NMessage::Message> SoapUIChannel::makeCallLogMessage(
    const std::string& operation, const agentdata__Result* result) const {
  auto message = std::make_shared<I18NMessage::Message>(
      result == nullptr ? msg::kManagementCallStarted : vormStatusMessage(result->status), "VADI",
      csl::kSeverityInformation);
  if (result != nullptr) {
    const std::size_t expected =
        static_cast<std::size_t>(vorm::Status::argument_count(result->status));
    if (expected >= 1 && result->messageParams.size() == expected)
      for (const std::string& parameter : result->messageParams) message->AddParameter(parameter);
  }
  if (!consoleUser.empty()) message->SetUser(consoleUser);
  message->SetFunction(Qualified(operation));
  return message;
}

int SoapUIChannel::runOverride(const std::string& operation, agentdata__Result& result,
                               Logging logging, const std::function<void()>& work) {
  // A vault call connects and reads the vault's alternates more than once:
  // each one dropped is logged once per console call.
  const AlternatesReportedOnce alternatesReported;
  std::unique_ptr<VormCallTrace> scope;
  if (logging == Logging::ScopeTrace)
    scope = std::make_unique<VormCallTrace>(trace_, operation, result);
  if (logging == Logging::CallLog) log_.Write(*makeCallLogMessage(operation, nullptr));
  try {
    work();
  } catch (...) {
    strategy_.handle(&result, 0);
  }
  if (logging == Logging::CallLog) log_.Write(*makeCallLogMessage(operation, &result));
  return SOAP_OK;
}

}  // namespace agent::coordinator

namespace agent::coordinator {

std::shared_ptr<ZAD::VormSoapObjectWrapper> MakeSoapUIChannel(
    Agent& agent, ZAD::ConnectionType type, DirectConsoleMode::values mode,
    patterns::XLogWriterInterface& log, patterns::TraceWriterInterface& trace) {
  return std::make_shared<SoapUIChannel>(&agent, type, mode, log, trace);
}

}  // namespace agent::coordinator
