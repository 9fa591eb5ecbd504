#include "coordinator/channels/vorm_exception_strategy.h"

#include <future>
#include <optional>
#include <string>

#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "coordinator/core/message_text.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "hyperv/wmi/windows_api_exception.h"
#include "management/enumerations/data_source_enumerations.h"
#include "patterns/xlog_writer_interface.h"
#include "plugins/i18n_plugin_exception.h"
#include "soapH.h"

namespace agent::coordinator {

namespace {

constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);
constexpr std::int32_t kUnknownError = -1;
constexpr const char* kErrorXml = "ErrorXml";

I18NMessage::Message Coordinator(int number) {
  return I18NMessage::Message(number, GetFacilityName(facility::kOstv), csl::kSeverityError);
}

I18NMessage::Message Coordinator(int number, const std::string& parameter) {
  return I18NMessage::Message(number, GetFacilityName(facility::kOstv), csl::kSeverityError,
                              I18NMessage::Parameter(parameter));
}

I18NMessage::Message OfError(const VI18NError& error) {
  if (error.GetMessage() != nullptr) return *error.GetMessage();
  return Coordinator(msg::kUnexpectedError, "unknown");
}

// One error for whatever was thrown; the status of a management exception
// beside it, and its arguments as parameters when asked.
I18NMessage::Message Map(std::exception_ptr error, std::optional<std::int32_t>& status,
                         bool namingCause) {
  try {
    std::rethrow_exception(error);
  } catch (const vorm::PelmarException& exception) {
    status = exception.code;
    I18NMessage::Message message = Coordinator(vormStatusMessage(exception.code));
    if (namingCause)
      for (const std::string& argument : exception.args)
        message.AddParameter(I18NMessage::Parameter(argument));
    return message;
  } catch (const agent::win::WindowsApiException& exception) {
    if (exception.GetHResult() == kAccessDenied)
      return Coordinator(vorm::statusCodeMessageId(vorm::Status::INVALID_CREDENTIALS));
    return OfError(exception);
  } catch (VI18NError* thrown) {
    const I18NMessage::Message message =
        thrown != nullptr ? OfError(*thrown) : Coordinator(msg::kUnexpectedError, "unknown");
    delete thrown;
    return message;
  } catch (const VI18NError& error) {
    return OfError(error);
  } catch (VError* thrown) {
    const std::string text =
        thrown != nullptr ? thrown->GetStringArg().ToStdString() : std::string();
    delete thrown;
    return Coordinator(msg::kStreamOpenFailed, text);
  } catch (const Plugins::I18NPluginException& exception) {
    return exception.GetMessage();
  } catch (const std::future_error&) {
    return Coordinator(msg::kExceptionText, "illegal use of std::future");
  } catch (const std::exception& exception) {
    return Coordinator(msg::kExceptionText, exception.what());
  } catch (...) {
    return Coordinator(msg::kUnexpectedError, "unknown");
  }
}

// A parameter as the message translation writes it.
std::string ParameterText(const I18NMessage::Parameter& parameter) {
  switch (parameter.GetType()) {
    case I18NMessage::kParamMessageId:
      return agent::renderedMessageText(std::stoi(parameter.GetText()));
    case I18NMessage::kParamMessage:
      if (parameter.GetMessage() != nullptr)
        return agent::renderedMessageText(*parameter.GetMessage());
      return std::string();
    default:
      return parameter.GetText();
  }
}

}  // namespace

int vormStatusMessage(std::int32_t status) {
  constexpr std::int32_t kVaultConnectStatus = 800;
  constexpr std::int32_t kVaultLoginStatus = 804;
  if (status == kVaultConnectStatus || status == -kVaultConnectStatus)
    return msg::kVaultConnectFailed;
  if (status == kVaultLoginStatus || status == -kVaultLoginStatus) return msg::kVaultLoginFailed;
  return vorm::statusCodeMessageId(status);
}

void VormExceptionStrategy::handle(agentdata__Result* result, std::int32_t severity) {
  handle(std::current_exception(), result, severity);
}

void VormExceptionStrategy::HandleException(std::exception_ptr error,
                                            std::int32_t severityOverride) {
  handle(error, nullptr, severityOverride);
}

void VormExceptionStrategy::handleNamingCause(agentdata__Result* result) {
  handle(std::current_exception(), result, 0, true);
}

void VormExceptionStrategy::handle(std::exception_ptr error, agentdata__Result* result,
                                   std::int32_t severity) {
  handle(error, result, severity, false);
}

void VormExceptionStrategy::handle(std::exception_ptr error, agentdata__Result* result,
                                   std::int32_t severity, bool namingCause) {
  if (!error) return;
  try {
    std::optional<std::int32_t> status;
    I18NMessage::Message message = Map(error, status, namingCause);
    if (severity >= csl::kSeverityInformation && severity <= csl::kSeverityError)
      message.SetSeverity(severity);
    log_.Write(message);
    if (result == nullptr) return;
    result->status = status ? *status : vorm::statusCodeFromMessageId(message.GetNumber());
    if (result->status == kUnknownError) {
      agentdata__CustomObject errorXml(vorm::CustomObjectId::from_str(kErrorXml),
                                       message.ToString());
      errorXml.objectId = kErrorXml;
      result->customInfo.push_back(errorXml);
      return;
    }
    for (const I18NMessage::Parameter& parameter : message.GetParameters())
      result->messageParams.push_back(ParameterText(parameter));
  } catch (...) {
    // A strategy that fails must not take the caller's thread down.
  }
}

}  // namespace agent::coordinator
