#pragma once
// One virtual machine as the backup operation hands it to the operation
// generators. Kept apart from environment_interface.h because the status
// record lives in the coordinator core, which only the users of this record
// link.

#include <string>

#include "coordinator/core/virtual_machine_status.h"
#include "hyperv/environment_interface.h"

namespace hyperv {

struct VirtualMachineBackupInformation {
  std::string id;
  std::string name;
  VirtualMachineSettings configuration;
  PathSet paths;
  std::string hostName;
  agent::VirtualMachineStatus backupSettings;
};

}  // namespace hyperv
