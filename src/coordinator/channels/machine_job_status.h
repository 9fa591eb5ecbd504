#pragma once
// The job status the console is shown for a virtual machine's last backup.

class agentdata__JobStatus;

namespace agent {
struct VirtualMachineStatus;
}  // namespace agent

namespace agent::coordinator {

// A backup job status from the machine's status record: its task, result
// by state, last attempt and size; a failed state counts one error.
agentdata__JobStatus jobStatusFromMachineStatus(const VirtualMachineStatus& status);

}  // namespace agent::coordinator
