#include "coordinator/core/task_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/core/hyperv_assignments.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"

namespace agent::coordinator::tasks {
namespace task_record_test {

// Sets the task's restore assignments, one per (machine, computer) pair.
void WriteRestoreAssignments(
    patterns::PropertySetInterface& task,
    const std::vector<std::pair<std::string, std::string>>& machineAndComputer) {
  std::vector<patterns::PropertySetPtr> elements;
  for (const auto& [machine, computer] : machineAndComputer) {
    RestoreAssignment assignment;
    assignment.virtualMachineId = machine;
    assignment.computerId = computer;
    auto set = std::make_shared<patterns::InMemoryPropertySet>();
    writeRestoreAssignment(assignment, *set);
    elements.push_back(std::move(set));
  }
  patterns::WritePropertySetList(task, task_key::kRestoreAssignments, elements.data(),
                                 elements.size());
}

std::string describe(const std::vector<TaskAssignment>& assignments) {
  std::string text;
  for (const TaskAssignment& a : assignments)
    text += "(" + a.virtualMachineId + "," + a.computerId + ")";
  return text;
}

struct AssignmentRow {
  const char* name;
  std::function<void(patterns::InMemoryPropertySet&)> fill;
  std::string expected;  // describe() of the result, or "error <number>"
};

TEST(TaskAssignmentsTest, ReadsRestoreOrBackupAssignments) {
  const std::vector<AssignmentRow> rows = {
      {"two backup ids",
       [](auto& t) {
         patterns::WriteString(t, task_key::kBackupAssignments, "A,B");
         patterns::WriteString(t, task_key::kTaskComputerId, "C");
       },
       "(A,C)(B,C)"},
      {"restore wins over backup",
       [](auto& t) {
         patterns::WriteString(t, task_key::kBackupAssignments, "A,B");
         patterns::WriteString(t, task_key::kTaskComputerId, "C");
         WriteRestoreAssignments(t, {{"R1", "C7"}, {"R2", "C8"}});
       },
       "(R1,C7)(R2,C8)"},
      {"present but empty",
       [](auto& t) {
         patterns::WriteString(t, task_key::kBackupAssignments, "");
         patterns::WriteString(t, task_key::kTaskComputerId, "C");
       },
       "(,C)"},
      {"trailing comma",
       [](auto& t) {
         patterns::WriteString(t, task_key::kBackupAssignments, "A,");
         patterns::WriteString(t, task_key::kTaskComputerId, "C");
       },
       "(A,C)(,C)"},
      {"neither key", [](auto& t) { patterns::WriteString(t, task_key::kTaskComputerId, "C"); },
       ""},
      {"backup without computer id",
       [](auto& t) { patterns::WriteString(t, task_key::kBackupAssignments, "A"); }, "error 8383"},
      {"assignments of the wrong kind",
       [](auto& t) {
         patterns::WriteInteger(t, task_key::kBackupAssignments, 5);
         patterns::WriteString(t, task_key::kTaskComputerId, "C");
       },
       "error 8383"},
  };
  for (const AssignmentRow& row : rows) {
    patterns::InMemoryPropertySet task;
    row.fill(task);
    std::string got;
    try {
      got = describe(getTaskAssignments(task));
    } catch (const VI18NError& e) {
      got = "error " + std::to_string(e.GetMessage()->GetNumber());
    }
    EXPECT_EQ(got, row.expected) << row.name;
  }
}

// What observers read of a task: a field whose value cannot be read is left
// empty rather than failing the reader.
TEST(TaskRecordTest, ReadsTheFieldsOnceAndLeavesUnreadableOnesEmpty) {
  struct Row {
    const char* name;
    std::function<void(patterns::InMemoryPropertySet&)> fill;
    std::vector<std::string> planIds;
    std::string computerId;
    std::string assignments;  // describe() of the assignments
  };
  const std::vector<Row> rows = {
      {"a backup task",
       [](auto& t) {
         patterns::WriteString(t, task_key::kBackupPlanId, "P1");
         patterns::WriteString(t, task_key::kTaskComputerId, "C");
         patterns::WriteString(t, task_key::kBackupAssignments, "A,B");
       },
       {"P1"},
       "C",
       "(A,C)(B,C)"},
      {"a restore under two related plans",
       [](auto& t) {
         const std::string ids[] = {"P1", "P2"};
         t.Set(task_key::kBackupPlanId, patterns::PropertyValue(ids, 2));
         WriteRestoreAssignments(t, {{"R1", "C7"}});
       },
       {"P1", "P2"},
       "",
       "(R1,C7)"},
      {"assignments without a computer id",
       [](auto& t) {
         patterns::WriteString(t, task_key::kBackupPlanId, "P1");
         patterns::WriteString(t, task_key::kBackupAssignments, "A");
       },
       {"P1"},
       "",
       ""},
      {"values of the wrong kind",
       [](auto& t) {
         patterns::WriteInteger(t, task_key::kBackupPlanId, 1);
         patterns::WriteInteger(t, task_key::kTaskComputerId, 2);
         patterns::WriteString(t, task_key::kRestoreAssignments, "R1");
       },
       {},
       "",
       ""},
      {"an empty task", [](auto&) {}, {}, "", ""},
  };
  for (const Row& row : rows) {
    patterns::InMemoryPropertySet task;
    row.fill(task);
    const TaskRecord record = readTaskRecord(task);
    EXPECT_EQ(record.backupPlanIds, row.planIds) << row.name;
    EXPECT_EQ(record.computerId, row.computerId) << row.name;
    EXPECT_EQ(describe(record.assignments), row.assignments) << row.name;
  }
}

}  // namespace task_record_test
}  // namespace agent::coordinator::tasks
