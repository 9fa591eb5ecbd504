#include "coordinator/core/task_record.h"

#include <list>
#include <stdexcept>

#include "coordinator/core/hyperv_assignments.h"
#include "csl/v_error.h"
#include "ovccl/string_utils.h"

namespace agent::coordinator {

namespace tasks {

bool assignmentLess(const TaskAssignment& a, const TaskAssignment& b) {
  const int byMachine = ovccl::string::icompare(a.virtualMachineId, b.virtualMachineId);
  if (byMachine != 0) return byMachine < 0;
  return ovccl::string::icompare(a.computerId, b.computerId) < 0;
}

bool sameAssignment(const TaskAssignment& a, const TaskAssignment& b) {
  return ovccl::string::icompare(a.virtualMachineId, b.virtualMachineId) == 0 &&
         ovccl::string::icompare(a.computerId, b.computerId) == 0;
}

std::vector<TaskAssignment> getTaskAssignments(const patterns::PropertyReaderInterface& task) {
  std::vector<TaskAssignment> assignments;
  if (task.Find(task_key::kRestoreAssignments) != nullptr) {
    for (auto e = patterns::ReadPropertySetList(task, task_key::kRestoreAssignments);
         e->MoveNext();) {
      const RestoreAssignment restore = readRestoreAssignment(e->Current());
      assignments.push_back({restore.virtualMachineId, restore.computerId});
    }
    return assignments;
  }
  const patterns::PropertyValue* backup = task.Find(task_key::kBackupAssignments);
  if (backup == nullptr) return assignments;
  std::string list;
  patterns::ConvertToString(task_key::kBackupAssignments, list, *backup);
  const std::string computerId = patterns::ReadString(task, task_key::kTaskComputerId);
  std::vector<std::string> machines;
  ovccl::split(list, ',', machines);
  for (std::string& machine : machines) assignments.push_back({std::move(machine), computerId});
  return assignments;
}

}  // namespace tasks

namespace {

// Property-set reads fail with a VI18NError (a missing or mistyped key) or
// a std::logic_error (an element check).
template <typename Read>
void readOrLeaveEmpty(Read read) {
  try {
    read();
  } catch (const VI18NError&) {
  } catch (const std::logic_error&) {
  }
}

}  // namespace

TaskRecord readTaskRecord(const patterns::PropertyReaderInterface& task) {
  TaskRecord record;
  readOrLeaveEmpty([&] {
    std::list<std::string> planIds;
    patterns::TryReadStringList(task, task_key::kBackupPlanId, planIds);
    record.backupPlanIds.assign(planIds.begin(), planIds.end());
  });
  readOrLeaveEmpty([&] {
    if (const patterns::PropertyValue* value = task.Find(task_key::kTaskComputerId))
      patterns::ConvertToString(task_key::kTaskComputerId, record.computerId, *value);
  });
  readOrLeaveEmpty([&] { record.assignments = tasks::getTaskAssignments(task); });
  return record;
}

}  // namespace agent::coordinator
