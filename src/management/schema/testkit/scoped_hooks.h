#pragma once
// Installers of the management unit's process-wide hooks for a test's
// duration; each puts back the default at the end.

#include <utility>

#include "management/schema/job_config_operations.h"

namespace vorm::testkit {

// The job configuration's operations; none again at the end, whatever the
// test installed meanwhile.
class ScopedJobConfigOperations {
 public:
  explicit ScopedJobConfigOperations(JobConfigOperations operations = {}) {
    installJobConfigOperations(std::move(operations));
  }
  ~ScopedJobConfigOperations() { installJobConfigOperations({}); }
  ScopedJobConfigOperations(const ScopedJobConfigOperations&) = delete;
  ScopedJobConfigOperations& operator=(const ScopedJobConfigOperations&) = delete;
};

}  // namespace vorm::testkit
