#pragma once
// One virtual machine as the backup operation hands it to the operation
// generators. It keeps the discovery layer's namespace but lives with its
// users, because the status record it carries comes from the coordinator
// core, which the discovery library does not link.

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
