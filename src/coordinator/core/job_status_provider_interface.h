#pragma once

#include <cstdint>
#include <string>

#include "coordinator/core/virtual_machine_status.h"
#include "patterns/enumerator.h"

namespace agent {

// One status record: the job key and the virtual machine's key.
struct JobLocator {
  std::string jobKey;
  std::string virtualMachineKey;
};

// The per-job, per-machine status records. Thread-safe.
class JobStatusProviderInterface {
 public:
  virtual patterns::EnumeratorPtr<const JobLocator> EnumerateJobs() = 0;
  // A fresh record with defaults when none is stored.
  virtual VirtualMachineStatus GetStatus(const std::string& jobKey, const std::string& vmKey) = 0;
  virtual void SetState(const std::string& jobKey, const std::string& vmKey, JobState state) = 0;
  virtual void SetStateAndSize(const std::string& jobKey, const std::string& vmKey, JobState state,
                               std::int64_t size) = 0;
  virtual void SetNameAndWorker(const std::string& jobKey, const std::string& vmKey,
                                const std::string& name, const std::string& worker) = 0;
  virtual void SetTask(const std::string& jobKey, const std::string& vmKey,
                       const std::string& taskId, const std::string& taskName) = 0;
  virtual ~JobStatusProviderInterface() = default;
};

}  // namespace agent
