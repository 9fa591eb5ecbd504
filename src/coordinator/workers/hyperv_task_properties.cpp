#include "coordinator/workers/hyperv_task_properties.h"

#include <algorithm>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/broker_client_monitor.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "hyperv/environment_interface.h"
#include "ovccl/string_utils.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator::tasks {

namespace {

// Whether a plan backs up one of the task's assignments; both lists sorted.
bool sharesAnAssignment(const std::vector<TaskAssignment>& task,
                        const std::vector<TaskAssignment>& plan) {
  auto position = plan.begin();
  for (const TaskAssignment& wanted : task) {
    position = std::lower_bound(position, plan.end(), wanted, assignmentLess);
    if (position == plan.end()) return false;
    if (sameAssignment(*position, wanted)) return true;
  }
  return false;
}

std::vector<TaskAssignment> sortedAssignments(const patterns::PropertyReaderInterface& properties) {
  std::vector<TaskAssignment> assignments = getTaskAssignments(properties);
  std::sort(assignments.begin(), assignments.end(), assignmentLess);
  return assignments;
}

}  // namespace

void collectRelatedBackupPlanIds(BackupPlanInventoryInterface& inventory,
                                 const patterns::PropertyReaderInterface& task,
                                 std::vector<std::string>& planIds) {
  if (task.Find(task_key::kRestoreAssignments) == nullptr) {
    planIds.push_back(patterns::ReadString(task, task_key::kBackupPlanId));
    return;
  }
  const std::vector<TaskAssignment> wanted = sortedAssignments(task);
  std::vector<std::string> related;
  for (auto plans = inventory.enumerate(); plans->MoveNext();) {
    const patterns::PropertySetInterface& plan = plans->Current();
    if (!sharesAnAssignment(wanted, sortedAssignments(plan))) continue;
    std::string id = patterns::ReadString(plan, task_key::kBackupPlanId);
    if (std::find(related.begin(), related.end(), id) == related.end())
      related.push_back(std::move(id));
  }
  planIds.insert(planIds.end(), related.begin(), related.end());
}

void logHostAgentAvailability(patterns::XLogWriterInterface& xlog,
                              hyperv::EnvironmentInterface& environment,
                              BrokerClientMonitorInterface& monitor) {
  auto hosts = environment.getHosts(hyperv::HOST_DNS_NAME);
  xlog.Write(I18NMessage::Message(msg::kHostAgentListHeader, "OSTV", csl::kSeverityInformation));
  while (hosts->MoveNext()) {
    const std::string& name = hosts->Current().dnsHostName;
    if (monitor.isClientOnline(name)) {
      xlog.Write(I18NMessage::Message(
          msg::kHostAgentAvailability, "OSTV", csl::kSeverityInformation,
          I18NMessage::Parameter(name),
          I18NMessage::MessageParameter(I18NMessage::Message(msg::kHostAgentOnline))));
    } else {
      xlog.Write(I18NMessage::Message(msg::kHostAgentMissing, "OSTV", csl::kSeverityInformation,
                                      I18NMessage::Parameter(name)));
    }
  }
}

}  // namespace agent::coordinator::tasks
