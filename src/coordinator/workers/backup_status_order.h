#pragma once

#include "coordinator/core/virtual_machine_status.h"

namespace agent::coordinator {

// The order in which machines are backed up: a deferred machine first, then
// the one backed up longest ago (a null time being the earliest), then by
// task name without regard to case.
bool backupStatusLess(const agent::VirtualMachineStatus& a, const agent::VirtualMachineStatus& b);

}  // namespace agent::coordinator
