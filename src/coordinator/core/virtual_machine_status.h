#pragma once

#include <cstdint>
#include <string>

#include "csl/v_date_time.h"

namespace patterns {
class PropertyReaderInterface;
class PropertySetInterface;
}  // namespace patterns

namespace agent {

enum JobState : std::int32_t {
  NotRun = 0,
  InProgress = 1,
  Completed = 2,
  Failed = 3,
  Cancelled = 4,
  Deferred = 5
};

// The table's text; any other value gives "NotRun".
std::string jobStateToString(std::int32_t state);

// What the coordinator keeps for one virtual machine of one backup job.
struct VirtualMachineStatus {
  VirtualMachineStatus() : VirtualMachineStatus(std::string()) {}
  explicit VirtualMachineStatus(std::string key);
  // Every key is optional. A value of another kind throws the framework's
  // type error; a malformed "Size" throws boost::bad_lexical_cast.
  VirtualMachineStatus(std::string key, const patterns::PropertyReaderInterface& properties);

  // Writes every field but the key, all as texts.
  void writeTo(patterns::PropertySetInterface& properties) const;

  std::string key;
  std::string friendlyName;
  std::string taskName;
  std::string taskId;
  isotime lastBackupTime{};
  isotime lastBackupAttempt{};
  JobState state = NotRun;
  std::int64_t size = 0;
  std::string lastWorker;
};

}  // namespace agent
