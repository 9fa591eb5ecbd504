#include "coordinator/channels/machine_job_status.h"

#include "coordinator/core/virtual_machine_status.h"
#include "management/enumerations/job_enumerations.h"
#include "soapH.h"

namespace agent::coordinator {

namespace {

const char* ResultName(JobState state) {
  switch (state) {
    case NotRun:
      return "NEVER_RUN";
    case InProgress:
      return "IN_PROGRESS";
    case Completed:
      return "COMPLETED";
    case Failed:
      return "FAILED";
    case Cancelled:
      return "CANCELLED";
    case Deferred:
      return "DEFERRED";
  }
  return "UNKNOWN";
}

}  // namespace

agentdata__JobStatus jobStatusFromMachineStatus(const VirtualMachineStatus& status) {
  agentdata__JobStatus job;
  job.jobId = status.taskId;
  job.typeCode = vorm::JobOperationType::from_str("BACKUP");
  job.resultCode = vorm::JobResult::from_str(ResultName(status.state));
  job.setDateTime(VDateTime(status.lastBackupAttempt));
  job.originalSize = status.size;
  job.errors = status.state == Failed ? 1 : 0;
  job.warnings = 0;
  // The texts as the schema writes them.
  job.set(nullptr);
  return job;
}

}  // namespace agent::coordinator
