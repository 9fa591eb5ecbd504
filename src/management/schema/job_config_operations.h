#pragma once

// The job configuration's own operations need the vault connection and the
// job task data, which live above this library. Those layers install their
// implementation at start; until one is installed RegisterNewJob throws and
// the application-awareness switches return false.

#include <functional>

class agentdata__JobConfig;
class agentdata__Result;
class agentdata__VaultSettings;
class VTaskData;

namespace vorm {

struct JobConfigOperations {
  std::function<agentdata__Result(agentdata__JobConfig&, agentdata__VaultSettings&, VTaskData&)>
      registerNewJob;
  std::function<bool(agentdata__JobConfig&, bool)> enableVsphereApplicationAwareness;
  std::function<bool(agentdata__JobConfig&, bool)> enableVolumeImageApplicationAwareness;
};

// Installs (or, with empty functions, removes) the implementation; thread-safe.
void installJobConfigOperations(JobConfigOperations operations);
// A copy of what is installed; empty functions where nothing is.
JobConfigOperations currentJobConfigOperations();

}  // namespace vorm
