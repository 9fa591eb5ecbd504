#pragma once
// The keys a Hyper-V backup or restore task carries between the task, the
// delegating worker and the operations built from it, and the helpers every
// worker-side component shares: a task's assignments, the plans a task
// concerns, and the log of which hosts have a worker agent online.

#include <string>
#include <vector>

#include "patterns/property_set.h"

namespace hyperv {
class EnvironmentInterface;
}
namespace patterns {
class XLogWriterInterface;
}

namespace agent::coordinator {

class BackupPlanInventoryInterface;
class BrokerClientMonitorInterface;

namespace task_key {
inline constexpr char kBackupPlanId[] = "BACKUP_PLAN_ID";
inline constexpr char kOperationId[] = "OPERATION_ID";
inline constexpr char kTaskComputerId[] = "TASK_COMPUTER_ID";
inline constexpr char kBackupAssignments[] = "HyperV.BackupAssignments";
inline constexpr char kRestoreAssignments[] = "HyperV.RestoreAssignments";
inline constexpr char kHostOrClusterAddress[] = "HyperV.HostOrClusterAddress";
inline constexpr char kFailsafeRetryCount[] = "FAILSAFE_RETRY_COUNT";
inline constexpr char kVaultAddress[] = "Server0.Net_Address";
inline constexpr char kRetention[] = "Backup.Retention";
inline constexpr char kDeferAfter[] = "Backup.Defer_After";
inline constexpr char kSkipUnchanged[] = "Backup.Skip_Unchanged";
inline constexpr char kStorageMap[] = "VirtualMachineStorageMap";
inline constexpr char kSnapshotAssignments[] = "HypervBackupAssignments";
inline constexpr char kIsCsv[] = "HyperV.IsCSV";
inline constexpr char kVssOnly[] = "Backup.VSSOnly";
}  // namespace task_key

// The core's plan decorator has its own, more lenient reading of a plan's
// machines under the same name; these live in a namespace of their own.
namespace tasks {

// One virtual machine of a task and the registered computer it belongs to.
struct TaskAssignment {
  std::string virtualMachineId;
  std::string computerId;
};

// Machine id, then computer id, each without regard to case.
bool assignmentLess(const TaskAssignment& a, const TaskAssignment& b);
bool sameAssignment(const TaskAssignment& a, const TaskAssignment& b);

// A restore task's restore assignments when it has any (their computer id is
// required); otherwise the backup assignments split at every comma, empty
// pieces kept, each with the required "TASK_COMPUTER_ID"; otherwise none.
// Property-set errors reach the caller.
std::vector<TaskAssignment> getTaskAssignments(const patterns::PropertyReaderInterface& task);

// Appends the task's own plan id for a backup task; for a restore task the
// id of every plan of the inventory that backs up one of the restored
// (machine, computer) pairs, once each, in the inventory's order. Errors of
// the properties and of the inventory reach the caller.
void collectRelatedBackupPlanIds(BackupPlanInventoryInterface& inventory,
                                 const patterns::PropertyReaderInterface& task,
                                 std::vector<std::string>& planIds);

// Writes the list header and one line per host of the environment saying
// whether a worker agent of the host's DNS name is online.
void logHostAgentAvailability(patterns::XLogWriterInterface& xlog,
                              hyperv::EnvironmentInterface& environment,
                              BrokerClientMonitorInterface& monitor);

}  // namespace tasks
}  // namespace agent::coordinator
