#pragma once
// The keys a backup or restore task carries from its schedule or request
// through the coordinator to the operations built from it, and the task's
// virtual machines read once into typed assignments.

#include <string>
#include <vector>

#include "patterns/property_set.h"

namespace agent::coordinator {

namespace task_key {
inline constexpr char kBackupPlanId[] = "BACKUP_PLAN_ID";
inline constexpr char kBackupPlatform[] = "BACKUP_PLATFORM";
inline constexpr char kBackupPlanName[] = "BackupPlanName";
inline constexpr char kBackupPlanStartTime[] = "BACKUP_PLAN_START_TIME";
inline constexpr char kScheduleId[] = "SCHEDULE_ID";
inline constexpr char kOperationId[] = "OPERATION_ID";
inline constexpr char kTaskComputerId[] = "TASK_COMPUTER_ID";
inline constexpr char kBackupAssignments[] = "HyperV.BackupAssignments";
inline constexpr char kRestoreAssignments[] = "HyperV.RestoreAssignments";
inline constexpr char kHostOrClusterAddress[] = "HyperV.HostOrClusterAddress";
inline constexpr char kFailsafeRetryCount[] = "FAILSAFE_RETRY_COUNT";
inline constexpr char kVaultAddress[] = "Server0.Net_Address";
inline constexpr char kEncryptionPassword[] = "Enc_Password";
inline constexpr char kRetention[] = "Backup.Retention";
inline constexpr char kDeferAfter[] = "Backup.Defer_After";
inline constexpr char kDeltaProcessing[] = "Backup.Delta_Processing";
inline constexpr char kSkipUnchanged[] = "Backup.Skip_Unchanged";
inline constexpr char kStorageMap[] = "VirtualMachineStorageMap";
inline constexpr char kSnapshotAssignments[] = "HypervBackupAssignments";
inline constexpr char kIsCsv[] = "HyperV.IsCSV";
inline constexpr char kVssOnly[] = "Backup.VSSOnly";
}  // namespace task_key

namespace tasks {

// One virtual machine of a task or plan and the registered computer it
// belongs to.
struct TaskAssignment {
  std::string virtualMachineId;
  std::string computerId;
};

// Machine id, then computer id, each without regard to case.
bool assignmentLess(const TaskAssignment& a, const TaskAssignment& b);
bool sameAssignment(const TaskAssignment& a, const TaskAssignment& b);

// The machines of a task or a plan: a restore task's restore assignments
// when it has any (their computer id is required); otherwise the backup
// assignments split at every comma, empty pieces kept (an empty text is one
// empty machine id), each with the required "TASK_COMPUTER_ID"; otherwise
// none. Property-set errors reach the caller.
std::vector<TaskAssignment> getTaskAssignments(const patterns::PropertyReaderInterface& task);

}  // namespace tasks

// What the observers of an operation use of its task, read once when the
// delegating worker takes the task. A value that cannot be read leaves its
// field empty: the operation itself reports the bad task, and an observer
// has nothing to act on.
struct TaskRecord {
  // "BACKUP_PLAN_ID": a backup's own plan, the plans related to a restore.
  std::vector<std::string> backupPlanIds;
  // "TASK_COMPUTER_ID".
  std::string computerId;
  std::vector<tasks::TaskAssignment> assignments;
};

TaskRecord readTaskRecord(const patterns::PropertyReaderInterface& task);

}  // namespace agent::coordinator
