#pragma once

// The frame every base handler of the management service wears: entry and
// exit records in the agent's call log, and every failure of the work turned
// into the response's result. A framed handler always answers normally
// (SOAP OK); the console reads success or failure from "vorm:result".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/config/pelmar_exception.h"

struct soap;
class agentdata__Result;

namespace vorm {

class ManagementAgent;

// How a caught vorm::PelmarException reaches the result.
enum class ExceptionForm : uint8_t {
  kStatusAndParameters,  // code and arguments only
  kFull,                 // and the nested exceptions as nested results
};

// What any other exception does to the status.
enum class CatchAll : uint8_t {
  kAlways,                     // the operation's status
  kWithParameter,              // that status and one parameter
  kWhenNoStatus,               // the status only while it is 0
  kWithParameterWhenNoStatus,  // both, only while the status is 0
  kKeepStatus,                 // the status stays as it stood
};

enum class RecordForm : uint8_t {
  kI18N,       // entry and exit as I18N records
  kPlainText,  // entry and exit as plain text lines
  kEntryOnly,  // an I18N entry record and no exit record
};

// The constants of one operation's frame.
struct OperationFrame {
  const char* operation;
  int level;
  int entryKind;
  int exitKind;
  RecordForm records;
  bool noWork;  // answers `status` without doing work
  ExceptionForm exceptionForm;
  int32_t status;  // catch-all status; for a no-work handler its answer
  CatchAll catchAll;
  bool catchesPluginException;  // logs its message and answers -1
  bool namesHandler;            // no-work: the handler name is the one parameter
};

// The frames of all operations in dispatch order.
const OperationFrame* OperationFrames();
int OperationFrameCount();
// The frame of an operation; throws std::out_of_range for an unknown name.
const OperationFrame& FrameOf(std::string_view operation);

// "pelmar_managementService::<operation>".
std::string QualifiedHandlerName(const OperationFrame& frame);

// Extras of one call: the parameter that goes with the catch-all status (a
// request member, or a process id in decimal), a status that replaces the
// frame's catch-all status for this call, and whether records are written.
struct FrameCall {
  std::optional<std::string> catchAllParameter;
  std::optional<int32_t> catchAllStatus;
  bool writeRecords = true;
};

// Runs `work` inside the frame of `frame` on the service object `service`:
// entry record, work, failure mapping, exit record. The work gets the agent
// the service is bound to; without a binding no record is written and the
// work does not run (the catch-all status answers). Never throws; returns 0.
int RunFramed(struct soap* service, const OperationFrame& frame, agentdata__Result& result,
              const std::function<void(ManagementAgent&)>& work, const FrameCall& call = {});

// A handler that does no work: sets the frame's fixed status (with the
// handler name as its one parameter where the frame says so) and writes both
// records when the service is bound and `writeRecords` holds. Returns 0.
int AnswerWithoutWork(struct soap* service, const OperationFrame& frame, agentdata__Result& result,
                      bool writeRecords = true);

}  // namespace vorm
