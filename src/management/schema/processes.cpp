// Hand-written members of the process, progress and operator-question classes:
// the unknown codes from construction, and hooks that keep codes and texts
// (and the two code lists) in step.

#include "management/enumerations/process_enumerations.h"
#include "soapH.h"

namespace process_codes {

constexpr hw_int32 kUnknownObjectStatus = 4;
constexpr hw_int32 kUnknownProcessStatus = 5;
constexpr hw_int32 kUnknownCommand = 7;
constexpr hw_int32 kUnknownSeverity = 6;
constexpr hw_int32 kUnknownMessageType = 3;
constexpr hw_int32 kUnknownChoice = 23;

// One operation on the members both process classes share.
template <class AnyProcess>
int CommandToText(AnyProcess& process) {
  process.command = vorm::ProcessCommand::to_str(process.commandCode);
  return 0;
}

template <class AnyProcess>
int CommandFromText(AnyProcess& process) {
  process.commandCode = vorm::ProcessCommand::from_str(process.command);
  return 0;
}

}  // namespace process_codes

// ---- agentdata__Progress -----------------------------------------------------

agentdata__Progress::agentdata__Progress()
    : objectName(),
      statusMessage(),
      objectStatus(),
      totalObjects(0),
      objectSize(0),
      objectProgress(0),
      totalBytes(0),
      safesetBytes(0),
      alive(false),
      status(),
      customInfo(),
      soap(nullptr),
      objectStatusCode(process_codes::kUnknownObjectStatus),
      statusCode(process_codes::kUnknownProcessStatus) {}

int agentdata__Progress::set(struct soap*) {
  status = vorm::ProcessStatus::to_str(statusCode);
  objectStatus = vorm::ObjectStatus::to_str(objectStatusCode);
  return 0;
}

int agentdata__Progress::get(struct soap*) {
  statusCode = vorm::ProcessStatus::from_str(status);
  objectStatusCode = vorm::ObjectStatus::from_str(objectStatus);
  return 0;
}

// ---- agentdata__Process, agentdata__CompositeProcess -------------------------

agentdata__Process::agentdata__Process()
    : processId(0),
      jobName(),
      jobId(),
      command(),
      registered(false),
      progress(),
      customInfo(),
      soap(nullptr),
      commandCode(process_codes::kUnknownCommand) {}

int agentdata__Process::set(struct soap*) { return process_codes::CommandToText(*this); }

int agentdata__Process::get(struct soap*) { return process_codes::CommandFromText(*this); }

agentdata__CompositeProcess::agentdata__CompositeProcess()
    : processId(0),
      jobName(),
      jobId(),
      command(),
      registered(false),
      progress(),
      jobStatus(),
      childItems(),
      customInfo(),
      soap(nullptr),
      commandCode(process_codes::kUnknownCommand) {}

int agentdata__CompositeProcess::set(struct soap*) { return process_codes::CommandToText(*this); }

int agentdata__CompositeProcess::get(struct soap*) { return process_codes::CommandFromText(*this); }

// ---- agentdata__OperatorAction -----------------------------------------------

agentdata__OperatorAction::agentdata__OperatorAction()
    : requestId(0),
      severity(),
      messageType(),
      parameters(),
      choices(),
      defaultChoice(),
      defaultText(),
      options(),
      customInfo(),
      soap(nullptr),
      severityCode(process_codes::kUnknownSeverity),
      messageTypeCode(process_codes::kUnknownMessageType),
      choiceCodes(),
      defaultChoiceCode(process_codes::kUnknownChoice),
      optionCodes() {}

// The lists are replaced whole: a filled text list with no codes is written empty.
int agentdata__OperatorAction::set(struct soap*) {
  severity = vorm::OperatorSeverity::to_str(severityCode);
  messageType = vorm::OperatorMessageType::to_str(messageTypeCode);
  defaultChoice = vorm::OperatorChoice::to_str(defaultChoiceCode);
  choices = vorm::OperatorChoice::to_str_list(choiceCodes);
  options = vorm::OperatorPromptOption::to_str_list(optionCodes);
  return 0;
}

int agentdata__OperatorAction::get(struct soap*) {
  severityCode = vorm::OperatorSeverity::from_str(severity);
  messageTypeCode = vorm::OperatorMessageType::from_str(messageType);
  defaultChoiceCode = vorm::OperatorChoice::from_str(defaultChoice);
  choiceCodes = vorm::OperatorChoice::from_str_list(choices);
  optionCodes = vorm::OperatorPromptOption::from_str_list(options);
  return 0;
}
