#include "coordinator/workers/hyperv_virtual_machine_verifier.h"

#include <unordered_map>
#include <vector>

#include "coordinator/core/task_record.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "messaging/operation_status.h"
#include "ovccl/string_utils.h"
#include "patterns/async_scheduler_interface.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/share_with_lifetime.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

namespace virtual_machine_verifier {
constexpr std::int32_t kSeverityInformation = 1;
constexpr std::int32_t kSeverityWarning = 2;
}  // namespace virtual_machine_verifier

HyperVVirtualMachineVerifier::HyperVVirtualMachineVerifier(
    patterns::LifetimeManagerInterface& lifetime, patterns::AsyncSchedulerInterface& scheduler,
    patterns::XLogWriterInterface& xlog, patterns::ExceptionStrategyInterface& exceptionStrategy,
    EnvironmentFactory environmentFactory)
    : lifetime_(lifetime),
      scheduler_(scheduler),
      xlog_(xlog),
      exceptionStrategy_(exceptionStrategy),
      environmentFactory_(std::move(environmentFactory)) {}

void HyperVVirtualMachineVerifier::onPlanSaved(BackupPlanInventoryInterface&, const std::string& id,
                                               const patterns::PropertyReaderInterface& plan) {
  try {
    if (backupPlatformFromString(patterns::ReadString(plan, task_key::kBackupPlatform)) != HYPERV)
      return;
    // A copy: the check sees the plan as it was saved.
    auto copy = std::make_shared<patterns::InMemoryPropertySet>(plan);
    const std::weak_ptr<HyperVVirtualMachineVerifier> self =
        patterns::ShareWithLifetime(lifetime_, this);
    scheduler_.Schedule(
        patterns::MakeAsync(self, &HyperVVirtualMachineVerifier::check, id, std::move(copy)));
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(),
                                       virtual_machine_verifier::kSeverityWarning);
  }
}

void HyperVVirtualMachineVerifier::check(
    const std::string& planId, const std::shared_ptr<patterns::InMemoryPropertySet>& plan) {
  const std::string address = patterns::ReadString(*plan, task_key::kHostOrClusterAddress);
  std::string assignments;
  if (const patterns::PropertyValue* value = plan->Find(task_key::kBackupAssignments)) {
    patterns::ConvertToString(task_key::kBackupAssignments, assignments, *value);
  }
  std::vector<std::string> ids;
  ovccl::split(assignments, ',', ids);

  std::unordered_map<std::string, std::string> names;
  auto machines =
      environmentFactory_(address)->getVirtualMachines(hyperv::VM_ID | hyperv::VM_NAME, ids);
  while (machines->MoveNext()) names.emplace(machines->Current().id, machines->Current().name);

  for (const std::string& id : ids) {
    const auto found = names.find(id);
    if (found != names.end()) {
      VI18NError message(facility::kOstv, msg::kPlanVirtualMachineFound,
                         virtual_machine_verifier::kSeverityInformation,
                         VI18NError::Parameter(found->second), VI18NError::Parameter(planId));
      xlog_.Write(*message.GetMessage());
    } else {
      VI18NError message(facility::kOstv, msg::kPlanVirtualMachineMissing,
                         virtual_machine_verifier::kSeverityWarning, VI18NError::Parameter(id),
                         VI18NError::Parameter(planId));
      xlog_.Write(*message.GetMessage());
    }
  }
}

}  // namespace agent::coordinator
