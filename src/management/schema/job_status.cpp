// Hand-written members of the job status: its own copy, which re-derives the
// codes and the date from the copied texts, and the date hooks.

#include "management/enumerations/job_enumerations.h"
#include "management/schema/base_support.h"
#include "ovccl/escaping.h"
#include "soapH.h"

agentdata__JobStatus::agentdata__JobStatus()
    : jobId(),
      type(),
      result(),
      dateTime(),
      originalSize(0),
      errors(0),
      warnings(0),
      logFile(),
      customInfo(),
      soap(nullptr),
      typeCode(3),
      resultCode(0),
      dateTimeValue(),
      agentInfo(nullptr) {}

agentdata__JobStatus::agentdata__JobStatus(const agentdata__JobStatus& other)
    : agentdata__JobStatus() {
  assign(other);
}

agentdata__JobStatus& agentdata__JobStatus::operator=(const agentdata__JobStatus& other) {
  if (this != &other) assign(other);
  return *this;
}

agentdata__JobStatus::~agentdata__JobStatus() = default;

// The context link and agentInfo stay the target's own.
void agentdata__JobStatus::assign(const agentdata__JobStatus& other) {
  dateTimeValue.reset();
  jobId = other.jobId;
  type = other.type;
  result = other.result;
  dateTime = other.dateTime;
  originalSize = other.originalSize;
  errors = other.errors;
  warnings = other.warnings;
  logFile = other.logFile;
  customInfo = other.customInfo;
  get(nullptr);
}

int agentdata__JobStatus::set(struct soap* context) {
  type = vorm::JobOperationType::to_str(typeCode);
  result = vorm::JobResult::to_str(resultCode);
  // Without a value the text is written as it stands; the writer goes on.
  if (!dateTimeValue)
    recordOutputFault(context, "JobStatus::dateTime cannot be empty");
  else
    dateTime = ovccl::dateTimeToString(dateTimeValue->Value());
  return 0;
}

// Reading always leaves a value: an empty or malformed text gives the zero date.
int agentdata__JobStatus::get(struct soap*) {
  typeCode = vorm::JobOperationType::from_str(type);
  resultCode = vorm::JobResult::from_str(result);
  dateTimeValue.emplace(ovccl::dateTimeFromString(dateTime));
  return 0;
}
