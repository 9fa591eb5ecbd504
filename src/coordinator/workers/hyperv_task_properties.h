#pragma once
// The helpers every worker-side component shares: the plans a task
// concerns, and the log of which hosts have a worker agent online. The task
// keys and a task's assignments are the core's.

#include <string>
#include <vector>

#include "coordinator/core/task_record.h"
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

namespace tasks {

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
